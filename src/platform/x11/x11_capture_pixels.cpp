#include "platform/x11/x11_capture_pixels.h"

#include <sys/ipc.h>
#include <sys/shm.h>

#include "platform/x11/x11_connection.h"

namespace tavrin::x11 {

namespace {

// Whether the server hands pixels of `depth` over as 32-bit units.
bool thirtyTwoBitsPerPixel(int depth) {
  const xcb_setup_t* setup = xcb_get_setup(xcbConnection());
  for (auto format = xcb_setup_pixmap_formats_iterator(setup); format.rem > 0; xcb_format_next(&format)) {
    if (format.data->depth == depth) return format.data->bits_per_pixel == 32;
  }
  return false;
}

}  // namespace

bool sharedMemoryAvailable() {
  static const bool available = [] {
    xcb_connection_t* xcb = xcbConnection();
    const xcb_query_extension_reply_t* shm = xcb != nullptr ? xcb_get_extension_data(xcb, &xcb_shm_id) : nullptr;
    return shm != nullptr && shm->present;
  }();
  return available;
}

PixelReader::~PixelReader() { releaseSegment(); }

bool PixelReader::ensureSegment(std::size_t bytes) {
  if (segmentBytes_ >= bytes) return true;
  releaseSegment();
  const int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
  if (id < 0) return false;
  void* address = shmat(id, nullptr, 0);
  // Marked for removal at once: the segment goes when the last user detaches,
  // even when this process dies.
  shmctl(id, IPC_RMID, nullptr);
  if (address == reinterpret_cast<void*>(-1)) return false;
  xcb_connection_t* xcb = xcbConnection();
  segment_ = xcb_generate_id(xcb);
  xcb_shm_attach(xcb, segment_, static_cast<std::uint32_t>(id), 0);
  address_ = static_cast<std::uint8_t*>(address);
  segmentBytes_ = bytes;
  return true;
}

void PixelReader::releaseSegment() {
  if (segmentBytes_ == 0) return;
  xcb_connection_t* xcb = xcbConnection();
  xcb_shm_detach(xcb, segment_);
  // The server must be done with the memory before it goes; should it not
  // answer, the segment stays mapped rather than be freed under it.
  try {
    roundTrip(xcb);
    shmdt(address_);
  } catch (const std::exception&) {
  }
  segment_ = 0;
  address_ = nullptr;
  segmentBytes_ = 0;
}

bool PixelReader::read(Drawable drawable, int depth, int x, int y, unsigned width, unsigned height,
                       const std::function<void(const ReadPixels&)>& use) {
  if ((depth != 24 && depth != 32) || !thirtyTwoBitsPerPixel(depth)) return false;
  xcb_connection_t* xcb = xcbConnection();
  const auto target = static_cast<xcb_drawable_t>(drawable);
  const std::size_t bytesPerRow = std::size_t(width) * 4;
  // A display on another machine takes the segment but cannot fill it: the
  // plain copy below still works there.
  if (sharedMemoryAvailable() && ensureSegment(bytesPerRow * height)) {
    auto shared = reply(xcb_shm_get_image(xcb, target, std::int16_t(x), std::int16_t(y), std::uint16_t(width),
                                          std::uint16_t(height), ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, segment_, 0),
                        xcb_shm_get_image_reply);
    if (shared) {
      use({address_, bytesPerRow});
      return true;
    }
  }
  auto copied = reply(xcb_get_image(xcb, XCB_IMAGE_FORMAT_Z_PIXMAP, target, std::int16_t(x), std::int16_t(y),
                                    std::uint16_t(width), std::uint16_t(height), ~0u),
                      xcb_get_image_reply);
  if (!copied || std::size_t(xcb_get_image_data_length(copied.get())) < bytesPerRow * height) return false;
  use({xcb_get_image_data(copied.get()), bytesPerRow});
  return true;
}

}  // namespace tavrin::x11
