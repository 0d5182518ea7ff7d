// A busy, screen-like picture for the picture benchmarks: gradients under a
// grid of small glyph-like marks.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/screen_capture.h"

// The fixed seed makes the picture the same on every run, so timings of one size stay comparable.
// Rows are packed at four bytes a pixel, with no padding.
inline tavrin::Image screenLikePicture(std::int64_t width, std::int64_t height) {
  tavrin::Image image{width, height, static_cast<std::size_t>(width) * 4, nullptr};
  auto pixels = std::make_shared<std::uint8_t[]>(image.bytesPerRow * static_cast<std::size_t>(height));
  std::uint32_t noise = 12345;
  for (std::int64_t y = 0; y < height; ++y) {
    for (std::int64_t x = 0; x < width; ++x) {
      std::uint8_t* p = pixels.get() + y * image.bytesPerRow + x * 4;
      noise = noise * 1103515245 + 12345;
      // Marks fall in the first 6 of 9 columns and 12 of 18 rows, on about one pixel in four.
      bool mark = (x % 9 < 6) && (y % 18 < 12) && ((noise >> 16) & 3) == 0;
      p[0] = mark ? 20 : static_cast<std::uint8_t>(200 + x % 50);
      p[1] = mark ? 20 : static_cast<std::uint8_t>(210 + y % 40);
      p[2] = mark ? 30 : static_cast<std::uint8_t>(230 - (x + y) % 30);
      p[3] = 255;
    }
  }
  image.pixels = std::move(pixels);
  return image;
}
