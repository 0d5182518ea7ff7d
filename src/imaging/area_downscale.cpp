#include "imaging/area_downscale.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace tavrin {

namespace {

// Down a column the weights are whole numbers out of 2^15: a channel times a
// weight, and the sum of them for one target row, fit in 32 bits, and the
// loop over a row's channels vectorises into 16-bit multiplies.
constexpr int rowWeightBits = 15;
constexpr double rowWeightOne = 1 << rowWeightBits;

// The source pixels behind each target pixel along one side: `taps` of them
// from `first[t]`, weighted by how much of each the target pixel covers. A
// target pixel covering fewer has zero weights for the rest, so every one
// takes the same number and the inner loops have a fixed shape; near the end
// of the side the taps start earlier, so none lies past it.
struct Spans {
  std::size_t taps = 0;
  std::vector<std::int64_t> first;
  std::vector<double> weights;  // `taps` per target pixel, adding up to 1
};

Spans spansFor(std::int64_t sourceSide, std::int64_t targetSide) {
  struct Covered {
    double begin, end;
    std::int64_t first, last;
  };
  std::vector<Covered> covered(static_cast<std::size_t>(targetSide));
  const double step = static_cast<double>(sourceSide) / static_cast<double>(targetSide);
  Spans spans;
  for (std::int64_t t = 0; t < targetSide; ++t) {
    Covered& c = covered[static_cast<std::size_t>(t)];
    c.begin = static_cast<double>(t) * step;
    c.end = std::min(c.begin + step, static_cast<double>(sourceSide));
    if (step < 1) {  // enlarging: the nearest source pixel
      c.begin = std::min(std::floor(c.begin), static_cast<double>(sourceSide - 1));
      c.end = c.begin + 1;
    }
    c.first = static_cast<std::int64_t>(std::floor(c.begin));
    c.last = static_cast<std::int64_t>(std::ceil(c.end)) - 1;
    spans.taps = std::max(spans.taps, static_cast<std::size_t>(c.last - c.first + 1));
  }
  spans.first.resize(covered.size());
  spans.weights.assign(covered.size() * spans.taps, 0.0);
  for (std::size_t t = 0; t < covered.size(); ++t) {
    const Covered& c = covered[t];
    const std::int64_t first = std::min(c.first, sourceSide - static_cast<std::int64_t>(spans.taps));
    spans.first[t] = first;
    for (std::int64_t s = c.first; s <= c.last; ++s) {
      const double inside = std::min(c.end, static_cast<double>(s + 1)) - std::max(c.begin, static_cast<double>(s));
      spans.weights[t * spans.taps + static_cast<std::size_t>(s - first)] = inside / (c.end - c.begin);
    }
  }
  return spans;
}

// The weights as whole numbers out of 2^15; rounding may leave a target
// pixel's sum a little off, and its largest weight takes that up.
std::vector<std::uint16_t> wholeRowWeights(const Spans& rows) {
  std::vector<std::uint16_t> whole(rows.weights.size());
  for (std::size_t start = 0; start < whole.size(); start += rows.taps) {
    long given = 0;
    for (std::size_t k = start; k < start + rows.taps; ++k) {
      whole[k] = static_cast<std::uint16_t>(std::lround(rows.weights[k] * rowWeightOne));
      given += whole[k];
    }
    auto largest = std::max_element(whole.begin() + static_cast<std::ptrdiff_t>(start),
                                    whole.begin() + static_cast<std::ptrdiff_t>(start + rows.taps));
    *largest = static_cast<std::uint16_t>(*largest + (1L << rowWeightBits) - given);
  }
  return whole;
}

void addWeightedRow(const std::uint8_t* row, std::uint16_t weight, std::uint32_t* sums, std::size_t lanes) {
  for (std::size_t i = 0; i < lanes; ++i) sums[i] += std::uint32_t{row[i]} * weight;
}

// A pixel's four channels, for the sums across a row: the compiler keeps one
// in a vector register and works on all four at once.
using Channels = float __attribute__((vector_size(16)));

// One target row, in float channels, from the source rows summed down its
// span (in units of 2^-15): each target pixel is the weighted sum of the
// column sums across its span. The fourth channel is opaque.
void shrinkAcross(const float* down, const Spans& columns, const std::vector<float>& weights, float* out) {
  const std::size_t taps = columns.taps;
  for (std::size_t t = 0; t < columns.first.size(); ++t) {
    const float* in = down + static_cast<std::size_t>(columns.first[t]) * 4;
    const float* weight = weights.data() + t * taps;
    Channels sum = {0, 0, 0, 0};
    for (std::size_t k = 0; k < taps; ++k) {
      Channels pixel;
      std::memcpy(&pixel, in + k * 4, sizeof pixel);
      sum += pixel * weight[k];
    }
    sum[3] = 255;
    std::memcpy(out + t * 4, &sum, sizeof sum);
  }
}

}  // namespace

void areaDownscale(const PixelRows& source, std::uint8_t* target, std::int64_t targetWidth, std::int64_t targetHeight) {
  const Spans columns = spansFor(source.width, targetWidth);
  const Spans rows = spansFor(source.height, targetHeight);
  const std::vector<std::uint16_t> rowWeights = wholeRowWeights(rows);
  // Across, the weights also take the column sums back from 2^-15 units.
  std::vector<float> columnWeights(columns.weights.size());
  for (std::size_t i = 0; i < columnWeights.size(); ++i) {
    columnWeights[i] = static_cast<float>(columns.weights[i] / rowWeightOne);
  }

  const std::size_t lanes = static_cast<std::size_t>(source.width) * 4;
  std::vector<std::uint32_t> sums(lanes);
  std::vector<float> down(lanes);
  const std::size_t targetLanes = static_cast<std::size_t>(targetWidth) * 4;
  std::vector<float> across(targetLanes);
  for (std::int64_t y = 0; y < targetHeight; ++y) {
    std::fill(sums.begin(), sums.end(), 0);
    for (std::size_t k = 0; k < rows.taps; ++k) {
      const std::uint16_t weight = rowWeights[static_cast<std::size_t>(y) * rows.taps + k];
      if (weight == 0) continue;
      const std::size_t sourceRow = static_cast<std::size_t>(rows.first[static_cast<std::size_t>(y)]) + k;
      addWeightedRow(source.pixels + sourceRow * source.bytesPerRow, weight, sums.data(), lanes);
    }
    for (std::size_t i = 0; i < lanes; ++i) down[i] = static_cast<float>(static_cast<std::int32_t>(sums[i]));
    shrinkAcross(down.data(), columns, columnWeights, across.data());
    // The weights add up to one, so no channel rounds past 255.
    std::uint8_t* out = target + static_cast<std::size_t>(y) * targetLanes;
    for (std::size_t i = 0; i < targetLanes; ++i) out[i] = static_cast<std::uint8_t>(across[i] + 0.5f);
  }
}

}  // namespace tavrin
