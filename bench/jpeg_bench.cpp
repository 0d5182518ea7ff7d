// jpegBase64 against the JPEG compressor alone on the same 1600x1000 picture,
// with its buffers kept in both: what our base64 and copies add. Then the
// reply line that carries the base64, as written, against the JSON
// library's own serializer on the same reply.
#include <cstdint>
#include <memory>

#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#include "capture/jpeg_encoding.h"
#include "protocol/emit.h"
#include "screen_like_picture.h"

namespace {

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

const tavrin::Json reply = {{"imageBase64", tavrin::jpegBase64(picture, 0.72)}, {"width", 1600}, {"height", 1000},
                            {"rect", {{"x", 0}, {"y", 0}, {"width", 1600}, {"height", 1000}}}};

void replyLine(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(tavrin::compactJson(reply));
}

void serializerAlone(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(reply.dump(-1, ' ', false, tavrin::Json::error_handler_t::replace));
}

BENCHMARK(replyLine)->Unit(benchmark::kMillisecond);
BENCHMARK(serializerAlone)->Unit(benchmark::kMillisecond);
BENCHMARK(compressorAlone)->Unit(benchmark::kMillisecond);
BENCHMARK(jpegBase64)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
