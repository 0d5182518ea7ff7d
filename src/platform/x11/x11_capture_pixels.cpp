#include "platform/x11/x11_capture_pixels.h"

#include <X11/Xutil.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include "platform/x11/x11_connection.h"

namespace tavrin::x11 {

namespace {

// An XImage that does not own its pixels (they belong to the segment).
struct BorrowedImage {
  XImage* image = nullptr;
  ~BorrowedImage() {
    if (image == nullptr) return;
    image->data = nullptr;
    XDestroyImage(image);
  }
};

}  // namespace

bool sharedMemoryAvailable() {
  static const bool available = [] {
    Display* display = connection();
    return display != nullptr && XShmQueryExtension(display);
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
  segment_.shmid = id;
  segment_.shmaddr = static_cast<char*>(address);
  segment_.readOnly = False;
  if (!XShmAttach(connection(), &segment_)) {
    shmdt(address);
    segment_ = {};
    return false;
  }
  segmentBytes_ = bytes;
  return true;
}

void PixelReader::releaseSegment() {
  if (segmentBytes_ == 0) return;
  XShmDetach(connection(), &segment_);
  XSync(connection(), False);
  shmdt(segment_.shmaddr);
  segment_ = {};
  segmentBytes_ = 0;
}

bool PixelReader::read(Drawable drawable, int depth, int x, int y, unsigned width, unsigned height,
                       const std::function<void(const ReadPixels&)>& use) {
  if (depth != 24 && depth != 32) return false;
  Display* display = connection();
  Visual* visual = DefaultVisual(display, DefaultScreen(display));
  if (sharedMemoryAvailable()) {
    BorrowedImage shared{XShmCreateImage(display, visual, static_cast<unsigned>(depth), ZPixmap, nullptr, &segment_, width, height)};
    if (shared.image != nullptr && shared.image->bits_per_pixel == 32 &&
        ensureSegment(static_cast<std::size_t>(shared.image->bytes_per_line) * height)) {
      shared.image->data = segment_.shmaddr;
      shared.image->obdata = reinterpret_cast<char*>(&segment_);
      // A display on another machine takes the segment but cannot fill it:
      // the plain copy below still works there.
      if (XShmGetImage(display, drawable, shared.image, x, y, AllPlanes)) {
        use({reinterpret_cast<const std::uint8_t*>(shared.image->data), static_cast<std::size_t>(shared.image->bytes_per_line)});
        return true;
      }
    }
  }
  XImage* copied = XGetImage(display, drawable, x, y, width, height, AllPlanes, ZPixmap);
  if (copied == nullptr) return false;
  if (copied->bits_per_pixel == 32) {
    use({reinterpret_cast<const std::uint8_t*>(copied->data), static_cast<std::size_t>(copied->bytes_per_line)});
  }
  const bool usable = copied->bits_per_pixel == 32;
  XDestroyImage(copied);
  return usable;
}

}  // namespace tavrin::x11
