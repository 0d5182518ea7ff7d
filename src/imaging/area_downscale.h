// Shrinking a BGRX picture so that every pixel of the result is the mean of
// the source area it covers (a box filter, fractional edges weighted by how
// much of them is covered). Bilinear sampling skips source pixels when the
// factor passes two and turns thin strokes of text into broken dots.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tavrin {

struct PixelRows {
  const std::uint8_t* pixels = nullptr;  // 4 bytes a pixel, the fourth unused
  std::int64_t width = 0;
  std::int64_t height = 0;
  std::size_t bytesPerRow = 0;
};

// Writes `target` (tightly packed, targetWidth * targetHeight * 4 bytes) from
// `source`. Sides larger than the source's are not enlarged by this filter:
// they repeat source pixels.
void areaDownscale(const PixelRows& source, std::uint8_t* target, std::int64_t targetWidth, std::int64_t targetHeight);

}  // namespace tavrin
