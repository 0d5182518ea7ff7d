// Reading a rectangle of a drawable's pixels, through shared memory when the
// server offers it. The segment is kept and reused: allocating a picture's
// worth of fresh memory for every capture costs more in page faults than the
// transfer itself.
#pragma once

#include <X11/Xlib.h>
#include <xcb/shm.h>

#include <cstddef>
#include <cstdint>
#include <functional>

namespace tavrin::x11 {

// Rows of 32-bit pixels (BGRX, or BGRA for 32-bit deep windows) as read.
struct ReadPixels {
  const std::uint8_t* pixels = nullptr;
  std::size_t bytesPerRow = 0;
};

bool sharedMemoryAvailable();

// Not thread-safe: one reader per thread, or a lock around it.
class PixelReader {
 public:
  PixelReader() = default;
  PixelReader(const PixelReader&) = delete;
  PixelReader& operator=(const PixelReader&) = delete;
  ~PixelReader();

  // Reads `width` x `height` pixels at `x`,`y` of `drawable` (24 or 32 bits
  // deep) and hands them to `use` before they are overwritten. False when
  // the drawable cannot be read there (gone, resized, another depth).
  bool read(Drawable drawable, int depth, int x, int y, unsigned width, unsigned height,
            const std::function<void(const ReadPixels&)>& use);

 private:
  bool ensureSegment(std::size_t bytes);
  void releaseSegment();

  xcb_shm_seg_t segment_ = 0;  // the server's name for it
  std::uint8_t* address_ = nullptr;
  std::size_t segmentBytes_ = 0;
};

}  // namespace tavrin::x11
