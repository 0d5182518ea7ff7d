#include "imaging/area_downscale.h"

#include <gtest/gtest.h>

#include <vector>

namespace tavrin {
namespace {

struct Picture {
  std::int64_t width, height;
  std::vector<std::uint8_t> pixels;
  PixelRows rows() const { return {pixels.data(), width, height, std::size_t(width) * 4}; }
  std::uint8_t blue(std::int64_t x, std::int64_t y) const { return pixels[std::size_t(y * width + x) * 4]; }
};

// A picture whose blue channel is `value(x, y)`; green and red are zero.
template <class Value>
Picture painted(std::int64_t width, std::int64_t height, Value value) {
  Picture picture{width, height, std::vector<std::uint8_t>(std::size_t(width * height) * 4, 0)};
  for (std::int64_t y = 0; y < height; ++y) {
    for (std::int64_t x = 0; x < width; ++x) picture.pixels[std::size_t(y * width + x) * 4] = value(x, y);
  }
  return picture;
}

Picture shrunk(const Picture& source, std::int64_t width, std::int64_t height) {
  Picture target{width, height, std::vector<std::uint8_t>(std::size_t(width * height) * 4, 7)};
  areaDownscale(source.rows(), target.pixels.data(), width, height);
  return target;
}

TEST(AreaDownscale, EveryPixelIsTheMeanOfTheAreaItCovers) {
  // One-pixel stripes of 0 and 255: sampling would keep one or the other,
  // averaging gives the grey between them at every even factor across.
  Picture stripes = painted(12, 12, [](auto x, auto) { return x % 2 ? 255 : 0; });
  for (auto [width, height] : {std::pair{6, 6}, {3, 5}, {2, 12}, {1, 1}}) {
    Picture small = shrunk(stripes, width, height);
    for (std::int64_t y = 0; y < height; ++y) {
      for (std::int64_t x = 0; x < width; ++x) EXPECT_NEAR(small.blue(x, y), 128, 1) << width << "x" << height;
    }
  }
}

TEST(AreaDownscale, FractionalEdgesAreWeightedByCoverage) {
  // 3 -> 2: the middle pixel is shared half and half.
  Picture row = painted(3, 1, [](auto x, auto) { return std::uint8_t(x == 0 ? 0 : x == 1 ? 90 : 240); });
  Picture small = shrunk(row, 2, 1);
  EXPECT_NEAR(small.blue(0, 0), (0 * 1.0 + 90 * 0.5) / 1.5, 1);
  EXPECT_NEAR(small.blue(1, 0), (90 * 0.5 + 240 * 1.0) / 1.5, 1);
}

TEST(AreaDownscale, SameSizeKeepsEveryPixelAndRowPaddingIsSkipped) {
  Picture gradient = painted(5, 4, [](auto x, auto y) { return std::uint8_t(x * 40 + y * 7); });
  // The same pixels in rows padded to 32 bytes, filled with 255.
  std::vector<std::uint8_t> padded(32 * 4, 255);
  for (int y = 0; y < 4; ++y) std::copy_n(&gradient.pixels[std::size_t(y) * 20], 20, &padded[std::size_t(y) * 32]);
  Picture copy{5, 4, std::vector<std::uint8_t>(5 * 4 * 4)};
  areaDownscale({padded.data(), 5, 4, 32}, copy.pixels.data(), 5, 4);
  for (std::int64_t y = 0; y < 4; ++y) {
    for (std::int64_t x = 0; x < 5; ++x) EXPECT_EQ(copy.blue(x, y), gradient.blue(x, y));
  }
}

}  // namespace
}  // namespace tavrin
