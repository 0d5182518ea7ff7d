#include "platform/x11/x11_capture.h"

#include <X11/Xlib.h>
#include <xcb/composite.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <vector>

#include "imaging/area_downscale.h"
#include "imaging/pixel_area.h"
#include "platform/x11/x11_capture_content.h"
#include "platform/x11/x11_capture_pixels.h"
#include "platform/x11/x11_capture_redirect.h"
#include "platform/x11/x11_connection.h"
#include "platform/x11/x11_screen.h"

namespace tavrin::x11 {

namespace {

// The longest the first capture of a window that predates the redirect waits
// for its app to paint it again; the wait ends as soon as it has. Toolkits
// repaint on their next frame, well within this; a hung app gets its stale
// picture.
constexpr auto repaintAllowance = std::chrono::milliseconds(200);

// A frame in global coordinates, in the root's pixels.
PixelRect inRoot(const Rect& frame, Point globalOrigin) {
  return pixelRect({frame.x + globalOrigin.x, frame.y + globalOrigin.y, frame.width, frame.height});
}

// The chain of windows from each of `windows` up to the child of the root
// that holds it (the window manager's frame of a client; a popup is its own),
// or an empty one for a window that is gone. The parents of all of them are
// asked at once, one level of the tree a round.
std::vector<std::vector<Window>> chainsOf(const std::vector<Window>& windows) {
  xcb_connection_t* xcb = xcbConnection();
  const Window root = DefaultRootWindow(connection());
  std::vector<std::vector<Window>> chains(windows.size());
  std::vector<std::size_t> climbing;
  for (std::size_t i = 0; i < windows.size(); ++i) {
    if (windows[i] != None) {
      chains[i].push_back(windows[i]);
      climbing.push_back(i);
    }
  }
  while (!climbing.empty()) {
    std::vector<xcb_query_tree_cookie_t> asked;
    for (std::size_t i : climbing) asked.push_back(xcb_query_tree(xcb, static_cast<xcb_window_t>(chains[i].back())));
    std::vector<std::size_t> higher;
    for (std::size_t k = 0; k < climbing.size(); ++k) {
      const std::size_t i = climbing[k];
      auto tree = reply(asked[k], xcb_query_tree_reply);
      if (!tree || tree->parent == None) {
        chains[i].clear();
      } else if (tree->parent != root) {
        chains[i].push_back(tree->parent);
        higher.push_back(i);
      }
    }
    climbing = std::move(higher);
  }
  return chains;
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
    if (pixmap != None) xcb_free_pixmap(xcbConnection(), static_cast<xcb_pixmap_t>(pixmap));
  }
};

bool namePixmap(Window topLevel, WindowPixmap& named) {
  xcb_connection_t* xcb = xcbConnection();
  const auto window = static_cast<xcb_window_t>(topLevel);
  const auto root = static_cast<xcb_window_t>(DefaultRootWindow(connection()));
  auto geometryAsked = xcb_get_geometry(xcb, window);
  auto insideAsked = xcb_translate_coordinates(xcb, window, root, 0, 0);
  auto geometry = reply(geometryAsked, xcb_get_geometry_reply);
  auto inside = reply(insideAsked, xcb_translate_coordinates_reply);
  if (!geometry || !inside) return false;
  const long border = geometry->border_width;
  named.pixmap = xcb_generate_id(xcb);
  xcb_composite_name_window_pixmap(xcb, window, static_cast<xcb_pixmap_t>(named.pixmap));
  named.rootArea = {inside->dst_x - border, inside->dst_y - border, geometry->width + 2 * border,
                    geometry->height + 2 * border};
  named.depth = geometry->depth;
  return true;
}

// A window's part of the captured rectangle, from its top-level's pixmap.
struct Layer {
  WindowPixmap named;
  PixelRect shown;  // root coordinates; empty when the window cannot be read
};

// Names the pixmap of `topLevel` and finds where `frame` (global) shows in
// `canvasArea` (root coordinates).
void prepareLayer(Layer& layer, Window topLevel, const Rect& frame, Point globalOrigin, const PixelRect& canvasArea) {
  if (topLevel == None || !namePixmap(topLevel, layer.named)) return;
  layer.shown = intersection(intersection(inRoot(frame, globalOrigin), canvasArea), layer.named.rootArea);
}

// The layer's pixels, as rows starting at the layer's place; null when it
// cannot be read.
ReadPixels readLayer(PixelReader& reader, const Layer& layer) {
  if (layer.shown.empty()) return {};
  const PixelRect& shown = layer.shown;
  const PixelRect& pixmapArea = layer.named.rootArea;
  return reader.read(layer.named.pixmap, layer.named.depth, int(shown.x - pixmapArea.x), int(shown.y - pixmapArea.y),
                     unsigned(shown.width), unsigned(shown.height));
}

// Copies the layer onto `canvas`, which holds `canvasArea` (root coordinates).
bool drawLayer(PixelReader& reader, const Layer& layer, const PixelRect& canvasArea, std::uint8_t* canvas,
               std::size_t canvasBytesPerRow) {
  const PixelRect& shown = layer.shown;
  const ReadPixels read = readLayer(reader, layer);
  if (read.pixels == nullptr) return false;
  for (long row = 0; row < shown.height; ++row) {
    std::uint8_t* to = canvas + std::size_t(shown.y - canvasArea.y + row) * canvasBytesPerRow +
                       std::size_t(shown.x - canvasArea.x) * 4;
    std::memcpy(to, read.pixels.get() + std::size_t(row) * read.bytesPerRow, std::size_t(shown.width) * 4);
  }
  return true;
}

void fillGrey(std::uint8_t* pixels, std::size_t bytes, const GreyColor& color) {
  std::memset(pixels, greyByte(color.grey), bytes);
}

}  // namespace

bool captureAvailable() { return connection() != nullptr && !displayLost() && compositeAvailable(); }

// Where the window last captured alone was found: the windows from it up to
// its top-level, and the top-level's pixmap area and depth. While they hold,
// the next capture of it asks for its place and its pixels at once.
struct Placement {
  Window window = None;
  std::vector<Window> chain;
  PixelRect rootArea;
  int depth = 0;
};

struct X11Capture::Buffers {
  PixelReader reader;
  std::vector<std::uint8_t> canvas;  // the rectangle at full size, when it is shrunk afterwards
  PictureBuffer picture;
  Placement lastAlone;
};

namespace {

// The pixels of `window`, which alone fills `area`, when it still lies where
// it lay last time (`last`): its tree, place and size are asked for together
// with the pixels themselves, one round trip, and the pixels are taken only
// when the answers match. Null pixels otherwise, for the full path to read.
ReadPixels readWhereLastFound(PixelReader& reader, const Placement& last, const ShareableWindow& window,
                              Point globalOrigin, const PixelRect& area) {
  if (last.window != window.windowId || last.chain.empty() || !readableDepth(last.depth)) return {};
  const PixelRect shown = intersection(intersection(inRoot(window.frame, globalOrigin), area), last.rootArea);
  if (shown.empty() || !covers(shown, area)) return {};

  xcb_connection_t* xcb = xcbConnection();
  const auto root = static_cast<xcb_window_t>(DefaultRootWindow(connection()));
  const auto topLevel = static_cast<xcb_window_t>(last.chain.back());
  std::vector<xcb_query_tree_cookie_t> trees;
  for (Window link : last.chain) trees.push_back(xcb_query_tree(xcb, static_cast<xcb_window_t>(link)));
  auto geometryAsked = xcb_get_geometry(xcb, topLevel);
  auto insideAsked = xcb_translate_coordinates(xcb, topLevel, root, 0, 0);
  WindowPixmap named;
  named.pixmap = xcb_generate_id(xcb);
  xcb_composite_name_window_pixmap(xcb, topLevel, static_cast<xcb_pixmap_t>(named.pixmap));
  auto sent = reader.send(named.pixmap, int(shown.x - last.rootArea.x), int(shown.y - last.rootArea.y),
                          unsigned(shown.width), unsigned(shown.height));

  bool same = sent != nullptr;
  for (std::size_t i = 0; i < trees.size(); ++i) {
    auto tree = reply(trees[i], xcb_query_tree_reply);
    const xcb_window_t parent = i + 1 < last.chain.size() ? static_cast<xcb_window_t>(last.chain[i + 1]) : root;
    same = same && tree && tree->parent == parent;
  }
  auto geometry = reply(geometryAsked, xcb_get_geometry_reply);
  auto inside = reply(insideAsked, xcb_translate_coordinates_reply);
  ReadPixels read = sent ? reader.take(std::move(sent)) : ReadPixels{};
  if (!geometry || !inside) return {};
  const long border = geometry->border_width;
  const PixelRect now{inside->dst_x - border, inside->dst_y - border, geometry->width + 2 * border,
                      geometry->height + 2 * border};
  same = same && geometry->depth == last.depth && now.x == last.rootArea.x && now.y == last.rootArea.y &&
         now.width == last.rootArea.width && now.height == last.rootArea.height;
  return same ? read : ReadPixels{};
}

}  // namespace

X11Capture::X11Capture() : buffers_(std::make_unique<Buffers>()) {}
X11Capture::~X11Capture() = default;

// The capture task starts here, on the capture worker: its waits get the
// capture's own time limit.
void X11Capture::getShareableContent(bool, bool, std::function<void(Outcome<ShareableContent>)> completion) {
  limitWaitsFromNow();
  if (!captureAvailable()) return completion(PlatformError("permission:screen"));
  // The content's monitors and the picture's origin come from one reading,
  // the request's own; the task's picture is taken inside the completion.
  MonitorsHeld monitors(MonitorsHeld::thisRequests);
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
  const std::size_t pictureRow = std::size_t(configuration.width) * 4;
  const std::size_t pictureBytes = pictureRow * std::size_t(configuration.height);
  const bool shrunk = configuration.width != area.width || configuration.height != area.height;
  // A window filling the rectangle alone becomes the picture where it was
  // read, or is shrunk from there.
  const auto pictureOfAlone = [&](ReadPixels read) {
    if (!shrunk) return Image{configuration.width, configuration.height, read.bytesPerRow, std::move(read.pixels)};
    std::shared_ptr<std::uint8_t[]> picture = buffers_->picture.take(pictureBytes);
    areaDownscale({read.pixels.get(), area.width, area.height, read.bytesPerRow}, picture.get(), configuration.width,
                  configuration.height);
    return Image{configuration.width, configuration.height, pictureRow, std::move(picture)};
  };
  if (!filter.windows.empty()) {
    ReadPixels read = readWhereLastFound(buffers_->reader, buffers_->lastAlone, filter.windows.front(), globalOrigin, area);
    if (read.pixels != nullptr) return completion(pictureOfAlone(std::move(read)));
  }
  buffers_->lastAlone = {};

  redirectTopLevelWindows();
  std::vector<Window> windows;
  for (const ShareableWindow& window : filter.windows) windows.push_back(static_cast<Window>(window.windowId));
  const std::vector<std::vector<Window>> chains = chainsOf(windows);
  const auto topLevelOf = [&](std::size_t i) { return chains[i].empty() ? Window(None) : chains[i].back(); };
  std::vector<ReadArea> readAreas;
  for (std::size_t i = 0; i < windows.size(); ++i) {
    const PixelRect read = intersection(inRoot(filter.windows[i].frame, globalOrigin), area);
    if (!read.empty()) readAreas.push_back({topLevelOf(i), read.x, read.y, read.width, read.height});
  }
  repaintStale(readAreas, repaintAllowance);

  // The filter lists windows front to back. Those behind the frontmost one
  // that fills the rectangle cannot show, and with one there is no
  // background to paint.
  std::vector<Layer> layers(filter.windows.size());
  std::size_t drawn = layers.size();
  bool filled = false;
  for (std::size_t i = 0; i < layers.size() && !filled; ++i) {
    prepareLayer(layers[i], topLevelOf(i), filter.windows[i].frame, globalOrigin, area);
    drawn = i + 1;
    filled = !layers[i].shown.empty() && covers(layers[i].shown, area);
  }

  if (filled && drawn == 1) {
    if (ReadPixels read = readLayer(buffers_->reader, layers[0]); read.pixels != nullptr) {
      buffers_->lastAlone = {windows[0], chains[0], layers[0].named.rootArea, layers[0].named.depth};
      return completion(pictureOfAlone(std::move(read)));
    }
  }

  std::shared_ptr<std::uint8_t[]> picture = buffers_->picture.take(pictureBytes);
  const std::size_t canvasRow = std::size_t(area.width) * 4;
  std::uint8_t* canvas = picture.get();
  if (shrunk) {
    buffers_->canvas.resize(canvasRow * std::size_t(area.height));
    canvas = buffers_->canvas.data();
  }
  const auto fill = [&] { fillGrey(canvas, canvasRow * std::size_t(area.height), configuration.backgroundColor); };
  if (!filled) fill();
  for (std::size_t i = drawn; i-- > 0;) {
    // The window that was to fill the rectangle may have gone since.
    if (!drawLayer(buffers_->reader, layers[i], area, canvas, canvasRow) && filled && i + 1 == drawn) fill();
  }
  if (shrunk) {
    areaDownscale({canvas, area.width, area.height, canvasRow}, picture.get(), configuration.width,
                  configuration.height);
  }
  completion(Image{configuration.width, configuration.height, pictureRow, std::move(picture)});
}

}  // namespace tavrin::x11
