// Shrinking a 1280x800 screen-like picture by area averaging, to the sizes a
// capture of that window asks for at maxEdge 800 and 400, against copying
// the picture once (the least any pass over it costs).
#include <cstring>
#include <vector>

#include <benchmark/benchmark.h>

#include "imaging/area_downscale.h"
#include "screen_like_picture.h"

namespace {

const tavrin::Image picture = screenLikePicture(1280, 800);

void areaDownscale(benchmark::State& state) {
  const auto width = state.range(0), height = state.range(1);
  std::vector<std::uint8_t> target(static_cast<std::size_t>(width * height) * 4);
  for (auto _ : state) {
    tavrin::areaDownscale({picture.pixels.get(), picture.width, picture.height, picture.bytesPerRow}, target.data(),
                          width, height);
    benchmark::DoNotOptimize(target.data());
  }
}

void copyOnce(benchmark::State& state) {
  std::vector<std::uint8_t> target(picture.bytesPerRow * static_cast<std::size_t>(picture.height));
  for (auto _ : state) {
    std::memcpy(target.data(), picture.pixels.get(), target.size());
    benchmark::DoNotOptimize(target.data());
  }
}

BENCHMARK(areaDownscale)->Args({800, 500})->Args({400, 250})->Unit(benchmark::kMillisecond);
BENCHMARK(copyOnce)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
