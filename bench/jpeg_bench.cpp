// jpegBase64 against the JPEG compressor alone on the same 1600x1000 picture,
// with its buffers kept in both: what our base64 and copies add.
#include <cstdint>
#include <memory>

#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#include "capture/jpeg_encoding.h"

namespace {

// A busy, screen-like picture: gradients under a grid of small glyph-like marks.
tavrin::Image screenLikePicture(std::int64_t width, std::int64_t height) {
  tavrin::Image image{width, height, static_cast<std::size_t>(width) * 4, nullptr};
  auto pixels = std::make_shared<std::uint8_t[]>(image.bytesPerRow * static_cast<std::size_t>(height));
  std::uint32_t noise = 12345;
  for (std::int64_t y = 0; y < height; ++y) {
    for (std::int64_t x = 0; x < width; ++x) {
      std::uint8_t* p = pixels.get() + y * image.bytesPerRow + x * 4;
      noise = noise * 1103515245 + 12345;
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

const tavrin::Image picture = screenLikePicture(1600, 1000);

void jpegBase64(benchmark::State& state) {
  std::size_t size = 0;
  for (auto _ : state) size = tavrin::jpegBase64(picture, 0.72).size();
  state.counters["base64_bytes"] = static_cast<double>(size);
}

void compressorAlone(benchmark::State& state) {
  tjhandle handle = tjInitCompress();
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  for (auto _ : state) {
    tjCompress2(handle, picture.pixels.get(), 1600, static_cast<int>(picture.bytesPerRow), 1000, TJPF_BGRX, &buffer,
                &size, TJSAMP_420, 72, 0);
  }
  state.counters["jpeg_bytes"] = static_cast<double>(size);
  tjFree(buffer);
  tjDestroy(handle);
}

BENCHMARK(compressorAlone)->Unit(benchmark::kMillisecond);
BENCHMARK(jpegBase64)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
