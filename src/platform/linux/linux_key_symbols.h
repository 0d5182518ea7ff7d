// The keys the core presses by virtual key code (the positions of a US
// layout) as keysyms, the names X and Wayland keymaps both use, so that each
// is found on whatever keymap the desktop holds.
#pragma once

#include <xkbcommon/xkbcommon-keysyms.h>

#include <array>
#include <cstdint>
#include <optional>
#include <utility>

#include "platform/events.h"

namespace tavrin {

std::optional<std::uint32_t> keysymOfVirtualKey(std::uint16_t virtualKey);

// The key held down for each modifier an event's flags name.
inline constexpr std::array<std::pair<EventFlags, std::uint32_t>, 4> modifierKeysyms{{
    {shiftFlag, XKB_KEY_Shift_L}, {controlFlag, XKB_KEY_Control_L}, {optionFlag, XKB_KEY_Alt_L},
    {commandFlag, XKB_KEY_Super_L}}};

}  // namespace tavrin
