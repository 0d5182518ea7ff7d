/*
 * Widens each three-byte pixel to four, swapping red and blue.
 */
#include "imaging/rgb_rows.h"

namespace tavrin {

void bgrxFromRgb(const std::uint8_t* rgb, std::size_t rgbBytesPerRow, std::int64_t width, std::int64_t height,
                 std::uint8_t* bgrx, std::size_t bgrxBytesPerRow) {
  for (std::int64_t row = 0; row < height; ++row) {
    // Rows start a whole stride apart, so padding at their ends is skipped in the source and left
    // unwritten in the target.
    const std::uint8_t* from = rgb + std::size_t(row) * rgbBytesPerRow;
    std::uint8_t* to = bgrx + std::size_t(row) * bgrxBytesPerRow;
    for (std::int64_t column = 0; column < width; ++column, from += 3, to += 4) {
      to[0] = from[2];
      to[1] = from[1];
      to[2] = from[0];
      to[3] = 0xff;
    }
  }
}

}  // namespace tavrin
