#include "platform/gnome/gnome_capture.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <vector>

#include "imaging/area_downscale.h"
#include "imaging/pixel_area.h"
#include "imaging/rgb_rows.h"
#include "platform/gnome/gnome_shell.h"
#include "platform/gnome/gnome_shell_state.h"
#include "platform/platform_error.h"

namespace tavrin::gnome {

namespace {

constexpr const char* handOverFailed = "The picture could not be handed over.";

// A file in memory that the shell writes pictures into, mapped here for as
// long as it is large enough: growing it as pictures grow, and never mapping
// it afresh for a picture that fits, spares each capture the page faults of
// fresh memory.
class PaintedFile {
 public:
  PaintedFile() : fd_(memfd_create("tavrin-capture", MFD_CLOEXEC)) {}
  PaintedFile(const PaintedFile&) = delete;
  PaintedFile& operator=(const PaintedFile&) = delete;
  ~PaintedFile() {
    unmap();
    if (fd_ >= 0) close(fd_);
  }

  // Ready for a picture of at most `bytes`, written from the start.
  int rewound(std::size_t bytes) {
    if (fd_ < 0) throw PlatformError(handOverFailed);
    if (bytes > mapped_) {
      unmap();
      if (ftruncate(fd_, off_t(bytes)) != 0) throw PlatformError(handOverFailed);
    }
    if (lseek(fd_, 0, SEEK_SET) != 0) throw PlatformError(handOverFailed);
    return fd_;
  }

  // The first `bytes` written, once the shell has written them.
  const std::uint8_t* written(std::size_t bytes) {
    if (bytes > mapped_) {
      struct stat file {};
      if (fstat(fd_, &file) != 0 || std::size_t(file.st_size) < bytes) throw PlatformError(handOverFailed);
      unmap();
      void* at = mmap(nullptr, std::size_t(file.st_size), PROT_READ, MAP_SHARED, fd_, 0);
      if (at == MAP_FAILED) throw PlatformError(handOverFailed);
      mapping_ = static_cast<const std::uint8_t*>(at);
      mapped_ = std::size_t(file.st_size);
    }
    return mapping_;
  }

 private:
  void unmap() {
    if (mapping_ != nullptr) munmap(const_cast<std::uint8_t*>(mapping_), mapped_);
    mapping_ = nullptr;
    mapped_ = 0;
  }

  int fd_ = -1;
  const std::uint8_t* mapping_ = nullptr;
  std::size_t mapped_ = 0;
};

PixelRect moved(const PixelRect& rect, long dx, long dy) { return {rect.x + dx, rect.y + dy, rect.width, rect.height}; }

}  // namespace

struct GnomeCapture::Buffers {
  PaintedFile painted;
  std::vector<std::uint8_t> canvas;  // the rectangle at full size, when it is shrunk afterwards
  PictureBuffer picture;
};

GnomeCapture::GnomeCapture() : buffers_(std::make_unique<Buffers>()) {}
GnomeCapture::~GnomeCapture() = default;

bool GnomeCapture::preflightAccess() {
  // Once offered, offered for the shell's life, which is the session's.
  static std::atomic<bool> offered = false;
  if (!offered) offered = captureOffered();
  return offered;
}

void GnomeCapture::getShareableContent(bool, bool, std::function<void(Outcome<ShareableContent>)> completion) {
  // The windows the request listed, which its capture rectangle came from.
  const ShellState state = shellStateOfThisRequest();
  ShareableContent content;
  for (const ShellWindow& window : state.windows) {
    ShareableWindow shared{static_cast<std::uint32_t>(window.id), std::nullopt, window.shown, window.frame};
    if (window.pid > 0) shared.owningPid = window.pid;
    content.windows.push_back(shared);
  }
  for (std::size_t i = 0; i < state.monitors.size(); ++i) {
    content.displays.push_back({DisplayId(i + 1), state.monitors[i].bounds});
  }
  {
    std::lock_guard lock(mutex_);
    stageOrigin_ = state.stageOrigin;
    shellIds_.clear();
    for (const ShellWindow& window : state.windows) shellIds_.push_back(window.id);
  }
  completion(std::move(content));
}

void GnomeCapture::captureImage(const ContentFilter& filter, const StreamConfiguration& configuration,
                                std::function<void(Outcome<Image>)> completion) {
  const Rect& source = configuration.sourceRect;
  const PixelRect area =
      pixelRect({filter.display.frame.x + source.x, filter.display.frame.y + source.y, source.width, source.height});
  if (area.empty() || configuration.width <= 0 || configuration.height <= 0) {
    return completion(PlatformError("The area to capture is empty."));
  }

  std::lock_guard lock(mutex_);
  // The filter lists windows front to back. Those behind the frontmost one
  // that fills the rectangle cannot show, and with one there is no
  // background to paint.
  struct Layer {
    std::uint64_t window = 0;  // the shell's id
    PixelRect shown;           // global space
  };
  // The seam numbers windows in 32 bits, the shell in 64.
  const auto shellId = [&](std::uint32_t number) {
    const auto found = std::ranges::find(shellIds_, number, [](std::uint64_t id) { return std::uint32_t(id); });
    return found != shellIds_.end() ? *found : number;
  };
  std::vector<Layer> layers;
  bool filled = false;
  for (const ShareableWindow& window : filter.windows) {
    const PixelRect shown = intersection(pixelRect(window.frame), area);
    if (shown.empty()) continue;
    layers.push_back({shellId(window.windowId), shown});
    if (covers(shown, area)) {
      filled = true;
      break;
    }
  }

  const std::size_t pictureRow = std::size_t(configuration.width) * 4;
  const bool shrunk = configuration.width != area.width || configuration.height != area.height;
  std::shared_ptr<std::uint8_t[]> picture = buffers_->picture.take(pictureRow * std::size_t(configuration.height));
  const std::size_t canvasRow = std::size_t(area.width) * 4;
  std::uint8_t* canvas = picture.get();
  if (shrunk) {
    buffers_->canvas.resize(canvasRow * std::size_t(area.height));
    canvas = buffers_->canvas.data();
  }
  const auto fill = [&] {
    std::memset(canvas, greyByte(configuration.backgroundColor.grey), canvasRow * std::size_t(area.height));
  };
  if (!filled) fill();

  const long stageX = std::lround(stageOrigin_.x), stageY = std::lround(stageOrigin_.y);
  bool painted = false;
  for (std::size_t i = layers.size(); i-- > 0;) {
    const Layer& layer = layers[i];
    const int fd = buffers_->painted.rewound(std::size_t(layer.shown.width) * std::size_t(layer.shown.height) * 3);
    const std::optional<WindowPainting> painting =
        paintWindow(layer.window, moved(layer.shown, stageX, stageY), configuration.backgroundColor.grey, fd);
    if (!painting) {
      // The window that was to fill the rectangle may have gone since.
      if (filled && i + 1 == layers.size()) fill();
      continue;
    }
    if (painting->width != painting->area.width || painting->height != painting->area.height) {
      return completion(PlatformError("Capturing windows on a scaled monitor is not supported yet."));
    }
    const PixelRect at = intersection(moved(painting->area, -stageX, -stageY), layer.shown);
    if (at.empty()) continue;
    painted = true;
    const std::uint8_t* rows = buffers_->painted.written(painting->bytesPerRow * std::size_t(painting->height));
    const long skipX = at.x - (painting->area.x - stageX), skipY = at.y - (painting->area.y - stageY);
    bgrxFromRgb(rows + std::size_t(skipY) * painting->bytesPerRow + std::size_t(skipX) * 3, painting->bytesPerRow,
                at.width, at.height, canvas + std::size_t(at.y - area.y) * canvasRow + std::size_t(at.x - area.x) * 4,
                canvasRow);
  }
  // Windows that all went between the listing and the painting leave
  // nothing of the app to show.
  if (!painted) return completion(PlatformError("The app's window isn't on screen."));
  if (shrunk) {
    areaDownscale({canvas, area.width, area.height, canvasRow}, picture.get(), configuration.width,
                  configuration.height);
  }
  completion(Image{configuration.width, configuration.height, pictureRow, std::move(picture)});
}

}  // namespace tavrin::gnome
