// The synthetic events both Linux input backends make, as plain values, and
// the button each mouse event presses or releases (1 left, 3 right, as X and
// the GNOME shell both number them).
#pragma once

#include <optional>
#include <utility>

#include "platform/events.h"

namespace tavrin {

// The button and whether it goes down; absent for events that move only.
std::optional<std::pair<unsigned, bool>> linuxButtonOf(EventType type);

// Absent for a press of another button: it has no release type to end it,
// so it would leave a button held.
std::optional<InputEvent> linuxMouseEvent(EventType type, Point location, MouseButton button);
// Absent for a key with no keysym.
std::optional<InputEvent> linuxKeyboardEvent(std::uint16_t virtualKey, bool keyDown);
InputEvent linuxScrollWheelEvent(std::int32_t verticalWheel, std::int32_t horizontalWheel);

inline bool isHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }

}  // namespace tavrin
