// Reading a rectangle of a drawable's pixels, through shared memory when the
// server offers it. The segment is kept and reused: allocating a picture's
// worth of fresh memory for every capture costs more in page faults than the
// transfer itself. The pixels read are handed out where they lie, the
// segment included, so that a picture needs no copy of its own; a segment
// still held by a picture when the next read comes is left to its holder,
// and the read takes another.
#pragma once

#include <X11/Xlib.h>
#include <xcb/shm.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace tavrin::x11 {

// Rows of 32-bit pixels (BGRX, or BGRA for 32-bit deep windows) as read,
// kept where they lie for as long as `pixels` is held.
struct ReadPixels {
  std::shared_ptr<const std::uint8_t[]> pixels;
  std::size_t bytesPerRow = 0;
};

bool sharedMemoryAvailable();

// Whether the server hands pixels of `depth` (24 or 32 bits deep) over as
// 32-bit units, the only ones read.
bool readableDepth(int depth);

// A shared-memory segment attached on the server's side.
struct SharedSegment;

// Not thread-safe: one reader per thread, or a lock around it.
class PixelReader {
 public:
  PixelReader() = default;
  PixelReader(const PixelReader&) = delete;
  PixelReader& operator=(const PixelReader&) = delete;
  ~PixelReader();

  // Reads `width` x `height` pixels at `x`,`y` of `drawable` (of a readable
  // depth). Null pixels when the drawable cannot be read there (gone,
  // resized, another depth).
  ReadPixels read(Drawable drawable, int depth, int x, int y, unsigned width, unsigned height);

  // The same read sent without waiting for it, for a caller that sends
  // further requests first and then takes the answer (`take`), one round
  // trip for all. Null when shared memory cannot be had: then `read`.
  struct Sent {
    std::shared_ptr<SharedSegment> segment;
    xcb_shm_get_image_cookie_t cookie{};
    std::size_t bytesPerRow = 0;
  };
  std::unique_ptr<Sent> send(Drawable drawable, int x, int y, unsigned width, unsigned height);
  ReadPixels take(std::unique_ptr<Sent> sent);

 private:
  std::shared_ptr<SharedSegment> freeSegment(std::size_t bytes);

  std::vector<std::shared_ptr<SharedSegment>> segments_;
};

}  // namespace tavrin::x11
