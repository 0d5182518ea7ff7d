/*
 * Turns a virtual key code into an X keysym by binary search in a constant table ordered by code,
 * whose order is checked at compile time.
 */
#include "platform/x11/x11_key_codes.h"

#include <X11/keysym.h>

#include <algorithm>
#include <array>
#include <utility>

namespace tavrin::x11 {

namespace {

// A new row goes in by code and needs the size raised. A size larger than the number of rows
// leaves {0, 0} entries at the end, which fail the order check below.
constexpr std::array<std::pair<std::uint16_t, KeySym>, 78> keysyms{{
    {0, XK_a}, {1, XK_s}, {2, XK_d}, {3, XK_f}, {4, XK_h}, {5, XK_g}, {6, XK_z}, {7, XK_x}, {8, XK_c}, {9, XK_v},
    {11, XK_b}, {12, XK_q}, {13, XK_w}, {14, XK_e}, {15, XK_r}, {16, XK_y}, {17, XK_t},
    {18, XK_1}, {19, XK_2}, {20, XK_3}, {21, XK_4}, {22, XK_6}, {23, XK_5}, {24, XK_equal}, {25, XK_9},
    {26, XK_7}, {27, XK_minus}, {28, XK_8}, {29, XK_0}, {30, XK_bracketright}, {31, XK_o}, {32, XK_u},
    {33, XK_bracketleft}, {34, XK_i}, {35, XK_p}, {36, XK_Return}, {37, XK_l}, {38, XK_j}, {39, XK_apostrophe},
    {40, XK_k}, {41, XK_semicolon}, {42, XK_backslash}, {43, XK_comma}, {44, XK_slash}, {45, XK_n}, {46, XK_m},
    {47, XK_period}, {48, XK_Tab}, {49, XK_space}, {50, XK_grave}, {51, XK_BackSpace}, {53, XK_Escape},
    {55, XK_Super_L}, {56, XK_Shift_L}, {58, XK_Alt_L}, {59, XK_Control_L},
    {96, XK_F5}, {97, XK_F6}, {98, XK_F7}, {99, XK_F3}, {100, XK_F8}, {101, XK_F9}, {103, XK_F11},
    {109, XK_F10}, {111, XK_F12}, {114, XK_Insert}, {115, XK_Home}, {116, XK_Prior}, {117, XK_Delete},
    {118, XK_F4}, {119, XK_End}, {120, XK_F2}, {121, XK_Next}, {122, XK_F1},
    {123, XK_Left}, {124, XK_Right}, {125, XK_Down}, {126, XK_Up},
}};

static_assert(std::is_sorted(keysyms.begin(), keysyms.end()));

}  // namespace

std::optional<KeySym> keysymOfVirtualKey(std::uint16_t virtualKey) {
  auto row = std::lower_bound(keysyms.begin(), keysyms.end(), virtualKey,
                              [](const auto& r, std::uint16_t code) { return r.first < code; });
  // The search stops at the first code not below the one asked for: 10 has no row and lands on 11,
  // so the code is compared again. Anything above 126 lands on end(), which must be ruled out
  // before the row is read.
  if (row == keysyms.end() || row->first != virtualKey) return std::nullopt;
  return row->second;
}

}  // namespace tavrin::x11
