// The keys the `key` command can press by name: the virtual key code of each
// name (the positions of a US layout, which backends turn into the key that
// types the name's character or does its job on the layout in use). Lookups
// are exact and case-sensitive.
#pragma once

#include <cstdint>

#include "base/name_table.h"

namespace tavrin {

// Key name to virtual key code.
extern const NameTable<std::uint16_t, 78> keyCodes;

}  // namespace tavrin
