/*
 * Compresses a picture to JPEG and returns it as base64 text. The measurements are checked first,
 * then the compressor fills the thread's own buffer. The text is copied out of that buffer before
 * the thread's next picture overwrites it.
 */
#include "capture/jpeg_encoding.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include <glib.h>
#include <turbojpeg.h>

#include "base/helper_error.h"

namespace tavrin {

namespace {

// One compressor and one output buffer per thread, kept between pictures: a
// fresh buffer per capture costs more in page faults than the encoding.
struct Encoder {
  Encoder() : handle(tjInitCompress()) {}
  ~Encoder() {
    tjFree(buffer);
    if (handle != nullptr) tjDestroy(handle);
  }
  tjhandle handle;
  unsigned char* buffer = nullptr;
  unsigned long capacity = 0;
};

int encoderQuality(double quality) {
  // Clamping lets not-a-number through, and rounding it gives no defined integer.
  if (std::isnan(quality)) return 1;
  // 0.8 gives 79.2, rounded to 79, so 80.
  return static_cast<int>(std::lround(std::clamp(quality, 0.0, 1.0) * 99)) + 1;
}

std::string base64(const unsigned char* bytes, std::size_t size) {
  // Room for the padding too: 4 bytes reserve 12 characters, use 8, and the rest is trimmed.
  std::string text((size / 3 + 1) * 4 + 4, '\0');
  gint state = 0;
  gint save = 0;
  gsize written = g_base64_encode_step(bytes, size, /*break_lines=*/FALSE, text.data(), &state, &save);
  written += g_base64_encode_close(FALSE, text.data() + written, &state, &save);
  text.resize(written);
  return text;
}

}  // namespace

std::string jpegBase64(const Image& image, double quality) {
  thread_local Encoder encoder;
  // The compressor takes int sizes, and a row needs four bytes per pixel: 100 pixels need 400.
  const bool fits = image.width > 0 && image.height > 0 && image.width <= INT_MAX && image.height <= INT_MAX &&
                    image.bytesPerRow <= INT_MAX && image.bytesPerRow >= static_cast<std::size_t>(image.width) * 4;
  if (encoder.handle == nullptr || image.pixels == nullptr || !fits) {
    throw HelperError("The picture could not be encoded.");
  }
  unsigned long size = encoder.capacity;
  int failed = tjCompress2(encoder.handle, image.pixels.get(), static_cast<int>(image.width),
                           static_cast<int>(image.bytesPerRow), static_cast<int>(image.height), TJPF_BGRX,
                           &encoder.buffer, &size, TJSAMP_420, encoderQuality(quality), 0);
  // `size` went in as the room available and came back as the JPEG's length, so a smaller picture
  // must not lower the capacity.
  if (encoder.buffer != nullptr) encoder.capacity = std::max(encoder.capacity, size);
  if (failed != 0) throw HelperError("The picture could not be encoded.");
  return base64(encoder.buffer, size);
}

}  // namespace tavrin
