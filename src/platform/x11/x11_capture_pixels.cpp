#include "platform/x11/x11_capture_pixels.h"

#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>

#include "platform/x11/x11_connection.h"

namespace tavrin::x11 {

struct SharedSegment {
  xcb_shm_seg_t name = 0;  // the server's
  std::uint8_t* address = nullptr;
  std::size_t bytes = 0;

  SharedSegment() = default;
  SharedSegment(const SharedSegment&) = delete;
  SharedSegment& operator=(const SharedSegment&) = delete;
  ~SharedSegment() {
    if (address == nullptr) return;
    xcb_connection_t* xcb = xcbConnection();
    xcb_shm_detach(xcb, name);
    // The server must be done with the memory before it goes; should it not
    // answer, the segment stays mapped rather than be freed under it.
    try {
      roundTrip(xcb);
      shmdt(address);
    } catch (const std::exception&) {
    }
  }
};

namespace {

// Null when the system or the server will not share memory.
std::shared_ptr<SharedSegment> newSegment(std::size_t bytes) {
  const int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
  if (id < 0) return nullptr;
  void* address = shmat(id, nullptr, 0);
  // Marked for removal at once: the segment goes when the last user detaches,
  // even when this process dies.
  shmctl(id, IPC_RMID, nullptr);
  if (address == reinterpret_cast<void*>(-1)) return nullptr;
  auto segment = std::make_shared<SharedSegment>();
  xcb_connection_t* xcb = xcbConnection();
  segment->name = xcb_generate_id(xcb);
  xcb_shm_attach(xcb, segment->name, static_cast<std::uint32_t>(id), 0);
  segment->address = static_cast<std::uint8_t*>(address);
  segment->bytes = bytes;
  return segment;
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

bool readableDepth(int depth) {
  if (depth != 24 && depth != 32) return false;
  const xcb_setup_t* setup = xcb_get_setup(xcbConnection());
  for (auto format = xcb_setup_pixmap_formats_iterator(setup); format.rem > 0; xcb_format_next(&format)) {
    if (format.data->depth == depth) return format.data->bits_per_pixel == 32;
  }
  return false;
}

PixelReader::~PixelReader() = default;

// A kept segment that nobody holds, at least `bytes` large; the others that
// nobody holds are let go of.
std::shared_ptr<SharedSegment> PixelReader::freeSegment(std::size_t bytes) {
  std::shared_ptr<SharedSegment> chosen;
  std::erase_if(segments_, [&](const std::shared_ptr<SharedSegment>& segment) {
    if (segment.use_count() > 1) return false;
    if (chosen == nullptr && segment->bytes >= bytes) {
      chosen = segment;
      return false;
    }
    return true;
  });
  if (chosen == nullptr && (chosen = newSegment(bytes)) != nullptr) segments_.push_back(chosen);
  return chosen;
}

std::unique_ptr<PixelReader::Sent> PixelReader::send(Drawable drawable, int x, int y, unsigned width,
                                                     unsigned height) {
  const std::size_t bytesPerRow = std::size_t(width) * 4;
  // A display on another machine takes the segment but cannot fill it: the
  // plain copy of `read` still works there.
  if (!sharedMemoryAvailable()) return nullptr;
  std::shared_ptr<SharedSegment> segment = freeSegment(bytesPerRow * height);
  if (segment == nullptr) return nullptr;
  auto sent = std::make_unique<Sent>();
  sent->cookie = xcb_shm_get_image(xcbConnection(), static_cast<xcb_drawable_t>(drawable), std::int16_t(x),
                                   std::int16_t(y), std::uint16_t(width), std::uint16_t(height), ~0u,
                                   XCB_IMAGE_FORMAT_Z_PIXMAP, segment->name, 0);
  sent->segment = std::move(segment);
  sent->bytesPerRow = bytesPerRow;
  return sent;
}

ReadPixels PixelReader::take(std::unique_ptr<Sent> sent) {
  if (!reply(sent->cookie, xcb_shm_get_image_reply)) return {};
  const std::uint8_t* address = sent->segment->address;
  return {std::shared_ptr<const std::uint8_t[]>(std::move(sent->segment), address), sent->bytesPerRow};
}

ReadPixels PixelReader::read(Drawable drawable, int depth, int x, int y, unsigned width, unsigned height) {
  if (!readableDepth(depth)) return {};
  if (auto sent = send(drawable, x, y, width, height)) {
    if (ReadPixels read = take(std::move(sent)); read.pixels != nullptr) return read;
  }
  const std::size_t bytesPerRow = std::size_t(width) * 4;
  auto copied = reply(xcb_get_image(xcbConnection(), XCB_IMAGE_FORMAT_Z_PIXMAP, static_cast<xcb_drawable_t>(drawable),
                                    std::int16_t(x), std::int16_t(y), std::uint16_t(width), std::uint16_t(height), ~0u),
                      xcb_get_image_reply);
  if (!copied || std::size_t(xcb_get_image_data_length(copied.get())) < bytesPerRow * height) return {};
  const std::uint8_t* pixels = xcb_get_image_data(copied.get());
  std::shared_ptr<xcb_get_image_reply_t> held(copied.release(), FreeReply());
  return {std::shared_ptr<const std::uint8_t[]>(std::move(held), pixels), bytesPerRow};
}

}  // namespace tavrin::x11
