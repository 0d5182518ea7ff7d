/*
 * Blends each pixel with one grey in whole-number arithmetic, turning RGBA order into BGRX.
 */
#include "imaging/rgba_over_grey.h"

namespace tavrin {

namespace {

// (colour * alpha + grey * (255 - alpha)) / 255, rounded.
inline std::uint8_t over(unsigned colour, unsigned alpha, unsigned greyTimesRest) {
  // Adding 127 makes the division round to nearest: colour 201 at alpha 128 over grey 100 sums to
  // 38428 and gives 151, not 150.
  return static_cast<std::uint8_t>((colour * alpha + greyTimesRest + 127) / 255);
}

}  // namespace

void rgbaOverGrey(const std::uint8_t* rgba, std::size_t rgbaBytesPerRow, std::int64_t width, std::int64_t height,
                  std::uint8_t grey, std::uint8_t* bgrx, std::size_t bgrxBytesPerRow) {
  for (std::int64_t row = 0; row < height; ++row) {
    const std::uint8_t* from = rgba + std::size_t(row) * rgbaBytesPerRow;
    std::uint8_t* to = bgrx + std::size_t(row) * bgrxBytesPerRow;
    for (std::int64_t column = 0; column < width; ++column, from += 4, to += 4) {
      const unsigned alpha = from[3];
      // The grey's share is the same for all three colours; at alpha 255 it is 0 and they pass
      // unchanged.
      const unsigned greyTimesRest = unsigned(grey) * (255 - alpha);
      to[0] = over(from[2], alpha, greyTimesRest);
      to[1] = over(from[1], alpha, greyTimesRest);
      to[2] = over(from[0], alpha, greyTimesRest);
      to[3] = 0xff;
    }
  }
}

}  // namespace tavrin
