// What a managed (client) window says about itself and what the window
// manager says about it: the process that owns it and its EWMH states.
#pragma once

#include <X11/Xlib.h>

#include <cstdint>
#include <optional>

namespace tavrin::x11 {

// The process behind the client's X connection, as the server knows it
// (X-Resource); else the client's own _NET_WM_PID when it runs on this
// machine. Absent when neither tells.
std::optional<std::int32_t> ownerPid(Window window);

// Whether `state` (an atom name such as "_NET_WM_STATE_HIDDEN") is among the
// window's _NET_WM_STATE.
bool hasState(Window window, const char* state);

}  // namespace tavrin::x11
