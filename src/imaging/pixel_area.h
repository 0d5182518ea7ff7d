// Whole-pixel rectangles and the pooled picture buffer that both desktops'
// captures lay windows out with.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "base/geometry.h"

namespace tavrin {

struct PixelRect {
  long x = 0, y = 0, width = 0, height = 0;
  bool empty() const { return width <= 0 || height <= 0; }
};

// The pixels a rectangle of points covers at one pixel a point, its edges
// rounded to the nearest pixel.
inline PixelRect pixelRect(const Rect& rect) {
  const long x = std::lround(rect.x), y = std::lround(rect.y);
  return {x, y, std::lround(rect.x + rect.width) - x, std::lround(rect.y + rect.height) - y};
}

inline PixelRect intersection(const PixelRect& a, const PixelRect& b) {
  const long x = std::max(a.x, b.x), y = std::max(a.y, b.y);
  return {x, y, std::min(a.x + a.width, b.x + b.width) - x, std::min(a.y + a.height, b.y + b.height) - y};
}

inline bool covers(const PixelRect& a, const PixelRect& b) {
  return a.x <= b.x && a.y <= b.y && a.x + a.width >= b.x + b.width && a.y + a.height >= b.y + b.height;
}

// A grey from 0 (black) to 1 (white) as the byte of each of its channels.
inline std::uint8_t greyByte(double grey) {
  return static_cast<std::uint8_t>(std::lround(std::clamp(grey, 0.0, 1.0) * 255));
}

// A picture's pixels, the last ones handed out when nobody holds them any
// more: a fresh picture's worth of memory costs more in page faults than
// filling it.
class PictureBuffer {
 public:
  std::shared_ptr<std::uint8_t[]> take(std::size_t bytes) {
    if (pixels_ == nullptr || pixels_.use_count() > 1 || bytes_ < bytes) {
      pixels_.reset(new std::uint8_t[bytes]);
      bytes_ = bytes;
    }
    return pixels_;
  }

 private:
  std::shared_ptr<std::uint8_t[]> pixels_;
  std::size_t bytes_ = 0;
};

}  // namespace tavrin
