#include "platform/x11/x11_capture.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xcomposite.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include "capture/area_downscale.h"
#include "platform/x11/x11_capture_content.h"
#include "platform/x11/x11_capture_pixels.h"
#include "platform/x11/x11_capture_redirect.h"
#include "platform/x11/x11_connection.h"
#include "platform/x11/x11_screen.h"

namespace tavrin::x11 {

namespace {

// How long the first capture of a window that predates the redirect gives
// its app to paint it again. Toolkits repaint on their next frame, well
// within this.
constexpr auto repaintAllowance = std::chrono::milliseconds(200);

struct PixelRect {
  long x = 0, y = 0, width = 0, height = 0;
  bool empty() const { return width <= 0 || height <= 0; }
};

PixelRect pixelRect(const Rect& rect) {
  const long x = std::lround(rect.x), y = std::lround(rect.y);
  return {x, y, std::lround(rect.x + rect.width) - x, std::lround(rect.y + rect.height) - y};
}

PixelRect intersection(const PixelRect& a, const PixelRect& b) {
  const long x = std::max(a.x, b.x), y = std::max(a.y, b.y);
  return {x, y, std::min(a.x + a.width, b.x + b.width) - x, std::min(a.y + a.height, b.y + b.height) - y};
}

// The child of the root that holds `window` (the window manager's frame of a
// client; a popup is its own), or None when it is gone.
Window topLevelOf(Window window) {
  Display* display = connection();
  const Window root = DefaultRootWindow(display);
  while (window != None) {
    Window treeRoot = None, parent = None;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, window, &treeRoot, &parent, &children, &count) == 0) return None;
    if (children != nullptr) XFree(children);
    if (parent == root) return window;
    window = parent;
  }
  return None;
}

// A top-level window's pixmap, with where it lies in root coordinates (its
// border included, as the pixmap holds it).
struct WindowPixmap {
  Pixmap pixmap = None;
  PixelRect rootArea;
  int depth = 0;
  WindowPixmap() = default;
  WindowPixmap(const WindowPixmap&) = delete;
  WindowPixmap& operator=(const WindowPixmap&) = delete;
  ~WindowPixmap() {
    if (pixmap != None) XFreePixmap(connection(), pixmap);
  }
};

bool namePixmap(Window topLevel, WindowPixmap& named) {
  Display* display = connection();
  Window root = None, child = None;
  int x = 0, y = 0, insideX = 0, insideY = 0;
  unsigned width = 0, height = 0, border = 0, depth = 0;
  if (!XGetGeometry(display, topLevel, &root, &x, &y, &width, &height, &border, &depth)) return false;
  if (!XTranslateCoordinates(display, topLevel, root, 0, 0, &insideX, &insideY, &child)) return false;
  named.pixmap = XCompositeNameWindowPixmap(display, topLevel);
  named.rootArea = {insideX - long(border), insideY - long(border), long(width + 2 * border), long(height + 2 * border)};
  named.depth = int(depth);
  return named.pixmap != None;
}

// Copies the part of `window` (global frame `frame`) inside `canvasArea` (root
// coordinates) from its top-level's pixmap onto `canvas`.
void drawWindow(PixelReader& reader, Window topLevel, const Rect& frame, Point globalOrigin, const PixelRect& canvasArea,
                std::uint8_t* canvas, std::size_t canvasBytesPerRow) {
  WindowPixmap named;
  if (!namePixmap(topLevel, named)) return;
  const PixelRect inRoot = pixelRect({frame.x + globalOrigin.x, frame.y + globalOrigin.y, frame.width, frame.height});
  const PixelRect shown = intersection(intersection(inRoot, canvasArea), named.rootArea);
  if (shown.empty()) return;
  reader.read(named.pixmap, named.depth, int(shown.x - named.rootArea.x), int(shown.y - named.rootArea.y),
              unsigned(shown.width), unsigned(shown.height), [&](const ReadPixels& read) {
                for (long row = 0; row < shown.height; ++row) {
                  std::uint8_t* to = canvas + std::size_t(shown.y - canvasArea.y + row) * canvasBytesPerRow +
                                     std::size_t(shown.x - canvasArea.x) * 4;
                  std::memcpy(to, read.pixels + std::size_t(row) * read.bytesPerRow, std::size_t(shown.width) * 4);
                }
              });
}

void fillGrey(std::uint8_t* pixels, std::size_t bytes, const GreyColor& color) {
  const auto grey = static_cast<std::uint8_t>(std::lround(std::clamp(color.grey, 0.0, 1.0) * 255));
  std::memset(pixels, grey, bytes);
}

}  // namespace

bool captureAvailable() { return connection() != nullptr && !displayLost() && compositeAvailable(); }

struct X11Capture::Buffers {
  PixelReader reader;
  std::vector<std::uint8_t> canvas;  // the rectangle at full size, when it is shrunk afterwards
  std::shared_ptr<std::uint8_t[]> picture;
  std::size_t pictureBytes = 0;

  // The picture's pixels: last capture's when nobody holds them any more.
  std::shared_ptr<std::uint8_t[]> pictureOf(std::size_t bytes) {
    if (picture == nullptr || picture.use_count() > 1 || pictureBytes < bytes) {
      picture.reset(new std::uint8_t[bytes]);
      pictureBytes = bytes;
    }
    return picture;
  }
};

X11Capture::X11Capture() : buffers_(std::make_unique<Buffers>()) {}
X11Capture::~X11Capture() = default;

void X11Capture::getShareableContent(bool, bool, std::function<void(Outcome<ShareableContent>)> completion) {
  if (!captureAvailable()) return completion(PlatformError("permission:screen"));
  completion(shareableContent());
}

void X11Capture::captureImage(const ContentFilter& filter, const StreamConfiguration& configuration,
                              std::function<void(Outcome<Image>)> completion) {
  if (displayLost()) return completion(PlatformError(displayLostMessage));
  if (!captureAvailable()) return completion(PlatformError("permission:screen"));
  const Point globalOrigin = globalOriginInRoot();
  const Rect& source = configuration.sourceRect;
  const PixelRect area = pixelRect({filter.display.frame.x + source.x + globalOrigin.x,
                                    filter.display.frame.y + source.y + globalOrigin.y, source.width, source.height});
  if (area.empty() || configuration.width <= 0 || configuration.height <= 0) {
    return completion(PlatformError("The area to capture is empty."));
  }

  std::lock_guard lock(mutex_);
  redirectTopLevelWindows();
  std::vector<Window> topLevels;
  bool askedRepaint = false;
  for (const ShareableWindow& window : filter.windows) {
    topLevels.push_back(topLevelOf(window.windowId));
    if (topLevels.back() != None && askRepaintIfStale(topLevels.back())) askedRepaint = true;
  }
  if (askedRepaint) std::this_thread::sleep_for(repaintAllowance);

  const std::size_t pictureRow = std::size_t(configuration.width) * 4;
  const std::size_t pictureBytes = pictureRow * std::size_t(configuration.height);
  std::shared_ptr<std::uint8_t[]> picture = buffers_->pictureOf(pictureBytes);
  const bool shrunk = configuration.width != area.width || configuration.height != area.height;
  const std::size_t canvasRow = std::size_t(area.width) * 4;
  std::uint8_t* canvas = picture.get();
  if (shrunk) {
    buffers_->canvas.resize(canvasRow * std::size_t(area.height));
    canvas = buffers_->canvas.data();
  }
  fillGrey(canvas, canvasRow * std::size_t(area.height), configuration.backgroundColor);
  // The filter lists windows front to back; the frontmost is drawn last.
  for (std::size_t i = filter.windows.size(); i-- > 0;) {
    if (topLevels[i] == None) continue;
    drawWindow(buffers_->reader, topLevels[i], filter.windows[i].frame, globalOrigin, area, canvas, canvasRow);
  }
  if (shrunk) {
    areaDownscale({canvas, area.width, area.height, canvasRow}, picture.get(), configuration.width,
                  configuration.height);
  }
  completion(Image{configuration.width, configuration.height, pictureRow, std::move(picture)});
}

}  // namespace tavrin::x11
