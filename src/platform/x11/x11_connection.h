// The X connection of the desktop services, opened once and shared, with the
// atoms they ask for by name. Xlib is made thread-safe before the first call.
#pragma once

#include <X11/Xlib.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tavrin::x11 {

// The display named by DISPLAY, or null when none can be opened.
Display* connection();

Atom atom(const char* name);

// A property of `window` as 32-bit items (Xlib hands them out as longs), or
// absent when the window lacks it or it has another format.
std::optional<std::vector<unsigned long>> cardinals(Window window, const char* property, Atom type);
// A text property: UTF8_STRING or Latin-1 (STRING).
std::optional<std::string> text(Window window, const char* property);

}  // namespace tavrin::x11
