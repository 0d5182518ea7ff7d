// RGB rows as the shell hands them over, made into BGRX, each side with
// padding at the end of its rows that must be neither read as pixels nor
// written.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "imaging/rgb_rows.h"

namespace tavrin {
namespace {

TEST(RgbRows, BgrxFromPaddedRgbRows) {
  // Two rows of two pixels, 8 bytes a row of RGB: two of padding.
  const std::vector<std::uint8_t> rgb = {10, 20, 30, 40, 50, 60, 0xEE, 0xEE,  //
                                         70, 80, 90, 1, 2, 3, 0xEE, 0xEE};
  std::vector<std::uint8_t> bgrx(2 * 12, 0x55);  // 12 bytes a row: 4 of padding
  bgrxFromRgb(rgb.data(), 8, 2, 2, bgrx.data(), 12);
  const std::vector<std::uint8_t> expected = {30, 20, 10, 0xFF, 60, 50, 40, 0xFF, 0x55, 0x55, 0x55, 0x55,  //
                                              90, 80, 70, 0xFF, 3, 2, 1, 0xFF, 0x55, 0x55, 0x55, 0x55};
  EXPECT_EQ(bgrx, expected);
}

}  // namespace
}  // namespace tavrin
