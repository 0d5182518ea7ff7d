#include "capture/area_downscale.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace tavrin {

namespace {

// The source pixels behind one target pixel along one side, with their
// weights in 1/65536 that add up to 65536.
struct Span {
  std::int64_t first = 0;
  std::vector<std::uint32_t> weights;
};

std::vector<Span> spansFor(std::int64_t sourceSide, std::int64_t targetSide) {
  std::vector<Span> spans(static_cast<std::size_t>(targetSide));
  const double step = static_cast<double>(sourceSide) / static_cast<double>(targetSide);
  for (std::int64_t t = 0; t < targetSide; ++t) {
    Span& span = spans[static_cast<std::size_t>(t)];
    double begin = static_cast<double>(t) * step;
    double end = std::min(begin + step, static_cast<double>(sourceSide));
    if (step < 1) {  // enlarging: the nearest source pixel
      begin = std::min(std::floor(begin), static_cast<double>(sourceSide - 1));
      end = begin + 1;
    }
    span.first = static_cast<std::int64_t>(std::floor(begin));
    const auto last = static_cast<std::int64_t>(std::ceil(end)) - 1;
    std::uint32_t given = 0;
    for (std::int64_t s = span.first; s <= last; ++s) {
      double covered = std::min(end, static_cast<double>(s + 1)) - std::max(begin, static_cast<double>(s));
      auto weight = static_cast<std::uint32_t>(std::lround(covered / (end - begin) * 65536));
      span.weights.push_back(weight);
      given += weight;
    }
    // Rounding may leave the sum a little off; the largest weight takes it up.
    auto largest = std::max_element(span.weights.begin(), span.weights.end());
    *largest = *largest + 65536 - given;
  }
  return spans;
}

}  // namespace

void areaDownscale(const PixelRows& source, std::uint8_t* target, std::int64_t targetWidth, std::int64_t targetHeight) {
  const std::vector<Span> columns = spansFor(source.width, targetWidth);
  const std::vector<Span> rows = spansFor(source.height, targetHeight);
  const auto channels = static_cast<std::size_t>(targetWidth) * 3;
  // Neighbouring target rows share the source row on their border: the last
  // source row shrunk across is kept for the next target row.
  std::vector<std::uint32_t> across(channels);
  std::int64_t acrossRow = -1;
  std::vector<std::uint64_t> down(channels);
  for (std::int64_t y = 0; y < targetHeight; ++y) {
    const Span& rowSpan = rows[static_cast<std::size_t>(y)];
    std::fill(down.begin(), down.end(), 0);
    for (std::size_t i = 0; i < rowSpan.weights.size(); ++i) {
      const std::int64_t sourceRow = rowSpan.first + static_cast<std::int64_t>(i);
      if (sourceRow != acrossRow) {
        // The source row shrunk across, kept at 8 fractional bits.
        const std::uint8_t* in = source.pixels + static_cast<std::size_t>(sourceRow) * source.bytesPerRow;
        std::uint32_t* shrunk = across.data();
        for (const Span& span : columns) {
          std::uint32_t sum[3] = {0, 0, 0};
          const std::uint8_t* pixel = in + static_cast<std::size_t>(span.first) * 4;
          for (std::uint32_t weight : span.weights) {
            for (int c = 0; c < 3; ++c) sum[c] += pixel[c] * weight;
            pixel += 4;
          }
          for (int c = 0; c < 3; ++c) *shrunk++ = (sum[c] + 128) >> 8;
        }
        acrossRow = sourceRow;
      }
      for (std::size_t c = 0; c < channels; ++c) down[c] += std::uint64_t{across[c]} * rowSpan.weights[i];
    }
    std::uint8_t* out = target + static_cast<std::size_t>(y) * static_cast<std::size_t>(targetWidth) * 4;
    for (std::size_t c = 0; c < channels; c += 3) {
      for (std::size_t k = 0; k < 3; ++k) *out++ = static_cast<std::uint8_t>(std::min<std::uint64_t>((down[c + k] + (1u << 23)) >> 24, 255));
      *out++ = 0xff;
    }
  }
}

}  // namespace tavrin
