/*
 * Turns a virtual key code into a keysym by binary search in a constant table ordered by code. The
 * order is checked when compiling, and a code without a row gives an absent result.
 */
#include "platform/linux/linux_key_symbols.h"

#include <xkbcommon/xkbcommon-keysyms.h>

#include <algorithm>
#include <array>
#include <utility>

namespace tavrin {

namespace {

// Rows must stay in ascending order of code; gaps such as 10 and 52 are keys with no keysym. The
// size must follow the number of rows: with too few, the array ends in zero rows, which break the
// order checked below.
constexpr std::array<std::pair<std::uint16_t, std::uint32_t>, 78> keysyms{{
    {0, XKB_KEY_a}, {1, XKB_KEY_s}, {2, XKB_KEY_d}, {3, XKB_KEY_f}, {4, XKB_KEY_h}, {5, XKB_KEY_g}, {6, XKB_KEY_z}, {7, XKB_KEY_x}, {8, XKB_KEY_c}, {9, XKB_KEY_v},
    {11, XKB_KEY_b}, {12, XKB_KEY_q}, {13, XKB_KEY_w}, {14, XKB_KEY_e}, {15, XKB_KEY_r}, {16, XKB_KEY_y}, {17, XKB_KEY_t},
    {18, XKB_KEY_1}, {19, XKB_KEY_2}, {20, XKB_KEY_3}, {21, XKB_KEY_4}, {22, XKB_KEY_6}, {23, XKB_KEY_5}, {24, XKB_KEY_equal}, {25, XKB_KEY_9},
    {26, XKB_KEY_7}, {27, XKB_KEY_minus}, {28, XKB_KEY_8}, {29, XKB_KEY_0}, {30, XKB_KEY_bracketright}, {31, XKB_KEY_o}, {32, XKB_KEY_u},
    {33, XKB_KEY_bracketleft}, {34, XKB_KEY_i}, {35, XKB_KEY_p}, {36, XKB_KEY_Return}, {37, XKB_KEY_l}, {38, XKB_KEY_j}, {39, XKB_KEY_apostrophe},
    {40, XKB_KEY_k}, {41, XKB_KEY_semicolon}, {42, XKB_KEY_backslash}, {43, XKB_KEY_comma}, {44, XKB_KEY_slash}, {45, XKB_KEY_n}, {46, XKB_KEY_m},
    {47, XKB_KEY_period}, {48, XKB_KEY_Tab}, {49, XKB_KEY_space}, {50, XKB_KEY_grave}, {51, XKB_KEY_BackSpace}, {53, XKB_KEY_Escape},
    {55, XKB_KEY_Super_L}, {56, XKB_KEY_Shift_L}, {58, XKB_KEY_Alt_L}, {59, XKB_KEY_Control_L},
    {96, XKB_KEY_F5}, {97, XKB_KEY_F6}, {98, XKB_KEY_F7}, {99, XKB_KEY_F3}, {100, XKB_KEY_F8}, {101, XKB_KEY_F9}, {103, XKB_KEY_F11},
    {109, XKB_KEY_F10}, {111, XKB_KEY_F12}, {114, XKB_KEY_Insert}, {115, XKB_KEY_Home}, {116, XKB_KEY_Prior}, {117, XKB_KEY_Delete},
    {118, XKB_KEY_F4}, {119, XKB_KEY_End}, {120, XKB_KEY_F2}, {121, XKB_KEY_Next}, {122, XKB_KEY_F1},
    {123, XKB_KEY_Left}, {124, XKB_KEY_Right}, {125, XKB_KEY_Down}, {126, XKB_KEY_Up},
}};

static_assert(std::is_sorted(keysyms.begin(), keysyms.end()));

}  // namespace

std::optional<std::uint32_t> keysymOfVirtualKey(std::uint16_t virtualKey) {
  // Finds the first row whose code is not below the one asked for, which may be a later key: 10
  // lands on the row for 11 and is refused, while 127 runs past the end.
  auto row = std::lower_bound(keysyms.begin(), keysyms.end(), virtualKey,
                              [](const auto& r, std::uint16_t code) { return r.first < code; });
  if (row == keysyms.end() || row->first != virtualKey) return std::nullopt;
  return row->second;
}

}  // namespace tavrin
