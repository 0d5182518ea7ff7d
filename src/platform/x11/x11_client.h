// What a managed (client) window says about itself and what the window
// manager says about it: the process that owns it, its type and its EWMH
// states.
#pragma once

#include <X11/Xlib.h>
#include <xcb/res.h>

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/x11/x11_connection.h"

namespace tavrin::x11 {

// The process behind the client's X connection, as the server knows it
// (X-Resource); else the client's own _NET_WM_PID when it runs on this
// machine. Absent when neither tells. `ownerPids` asks for every window at
// once: one round trip, one entry per window.
std::vector<std::optional<std::int32_t>> ownerPids(std::span<const Window> windows);
std::optional<std::int32_t> ownerPid(Window window);
// The same in two steps, for a caller that sends further requests before it
// waits. The server's word and the client's own are asked together, so that
// a window the server knows no owner of costs no second round trip.
struct OwnersAsked {
  std::vector<xcb_res_query_client_ids_cookie_t> server;  // empty when the server cannot tell
  PropertiesAsked declared;
};
OwnersAsked askOwnerPids(std::span<const Window> windows);
std::vector<std::optional<std::int32_t>> takeOwnerPids(const OwnersAsked& asked);

// Whether the process holds a connection to this display, windows or not, as
// the server knows it (X-Resource, one round trip); false when the server
// cannot tell.
bool ownsAClient(std::int32_t pid);

// The type the client prefers (the first of its _NET_WM_WINDOW_TYPE), None
// when it names none.
Atom preferredType(const Property& windowTypes);

// Whether `state` (an atom name such as "_NET_WM_STATE_HIDDEN") is among a
// window's _NET_WM_STATE.
bool hasState(const Property& states, const char* state);

}  // namespace tavrin::x11
