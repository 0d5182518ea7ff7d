// The keys the core presses by virtual key code (the positions of a US
// layout) as X keysyms, so that each is found on whatever keyboard map the
// server holds.
#pragma once

#include <X11/X.h>

#include <cstdint>
#include <optional>

namespace tavrin::x11 {

std::optional<KeySym> keysymOfVirtualKey(std::uint16_t virtualKey);

}  // namespace tavrin::x11
