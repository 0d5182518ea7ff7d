// Windows, displays, capture and the system, played from the scene. A capture
// draws each included window as a solid rectangle of its own colour
// (windowColor) on the background, so tests can tell what a picture shows.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/sim/sim_screen.h"
#include "platform/sim/sim_services.h"

namespace tavrin::sim {

namespace {

// Descriptions are loose JSON, so each part is checked before it is read: a missing or non-numeric
// coordinate gives nullopt instead of a JSON exception, and contentOf then leaves the window out.
std::optional<Rect> boundsOf(const Json& description) {
  auto bounds = description.find(windowKey::bounds);
  if (bounds == description.end() || !bounds->is_object()) return std::nullopt;
  for (const char* key : {"x", "y", "width", "height"}) {
    if (!bounds->contains(key) || !(*bounds)[key].is_number()) return std::nullopt;
  }
  return Rect{(*bounds)["x"].get<double>(), (*bounds)["y"].get<double>(), (*bounds)["width"].get<double>(),
              (*bounds)["height"].get<double>()};
}

// The windows the capture service can see: every description with bounds.
// A description with "captureOnScreen": false is off screen to the service
// whatever the window list says.
ShareableContent contentOf(const Scene& scene) {
  ShareableContent content;
  if (scene.windows && scene.windows->is_array()) {
    for (const Json& description : *scene.windows) {
      if (!description.is_object()) continue;
      auto frame = boundsOf(description);
      if (!frame) continue;
      ShareableWindow window;
      window.frame = *frame;
      // A description without a number gets window id 0.
      window.windowId = description.value(windowKey::number, 0u);
      if (auto owner = description.find(windowKey::ownerPid); owner != description.end() && owner->is_number()) {
        window.owningPid = owner->get<std::int32_t>();
      }
      window.onScreen = description.value("captureOnScreen", true);
      content.windows.push_back(window);
    }
  }
  for (const Display& display : scene.displays) content.displays.push_back({display.id, display.bounds});
  return content;
}

}  // namespace

// Each channel is taken modulo 256: id 1 gives blue 70, green 126, red 234, and id 2 gives 123,
// 223, 171. The factors are odd, so ids less than 256 apart differ in every channel; ids exactly
// 256 apart share a colour.
Bgr windowColor(std::uint32_t windowId) {
  return {static_cast<std::uint8_t>(windowId * 53 + 17), static_cast<std::uint8_t>(windowId * 97 + 29),
          static_cast<std::uint8_t>(windowId * 193 + 41)};
}

// Counts every call, including those answered with nullopt. The caller gets a copy, so it can read
// the list after the lock is gone.
std::optional<Json> SimScreen::onScreenWindowDescriptions() {
  std::lock_guard lock(world_.mutex);
  ++world_.windowListReads;
  return world_.scene.windows;
}

std::int64_t SimScreen::mainMenuWindowLevel() {
  std::lock_guard lock(world_.mutex);
  return world_.scene.mainMenuLevel;
}

// A failed query is nullopt, which callers can tell from an empty vector, the answer of a scene
// without displays. Ids past maxDisplays are dropped in scene order.
std::optional<std::vector<DisplayId>> SimScreen::activeDisplays(std::uint32_t maxDisplays) {
  std::lock_guard lock(world_.mutex);
  if (world_.scene.displayQueryFails) return std::nullopt;
  std::vector<DisplayId> found;
  for (const Display& display : world_.scene.displays) {
    if (found.size() < maxDisplays) found.push_back(display.id);
  }
  return found;
}

// Displays whose bounds overlap at the point are all returned, in scene order, up to maxDisplays.
std::optional<std::vector<DisplayId>> SimScreen::displaysWithPoint(Point point, std::uint32_t maxDisplays) {
  std::lock_guard lock(world_.mutex);
  if (world_.scene.displayQueryFails) return std::nullopt;
  std::vector<DisplayId> found;
  for (const Display& display : world_.scene.displays) {
    if (found.size() < maxDisplays && contains(display.bounds, point)) found.push_back(display.id);
  }
  return found;
}

DisplayId SimScreen::mainDisplay() {
  std::lock_guard lock(world_.mutex);
  return world_.scene.mainDisplay;
}

Rect SimScreen::displayBounds(DisplayId id) {
  std::lock_guard lock(world_.mutex);
  for (const Display& display : world_.scene.displays) {
    if (display.id == id) return display.bounds;
  }
  return {};
}

bool SimScreen::preflightAccess() { return permissionAnswer(world_, &Scene::screenAccess); }

bool SimScreen::requestAccess() { return permissionAnswer(world_, &Scene::screenAccess, "screen capture request"); }

// Ignores both filter flags. The answer is copied under the lock and handed over after it is
// released, on the calling thread and before this returns: the mutex is not recursive, so a
// completion that asked SimScreen for a pixel scale would otherwise deadlock.
void SimScreen::getShareableContent(bool, bool, std::function<void(Outcome<ShareableContent>)> completion) {
  ShareableContent content;
  std::optional<std::string> error;
  {
    std::lock_guard lock(world_.mutex);
    content = contentOf(world_.scene);
    error = world_.scene.contentError;
  }
  if (error) return completion(PlatformError(*error));
  completion(std::move(content));
}

float SimScreen::pointPixelScale(const ContentFilter& filter) {
  std::lock_guard lock(world_.mutex);
  for (const Display& display : world_.scene.displays) {
    if (display.id == filter.display.displayId) return static_cast<float>(display.pixelScale);
  }
  return 1;
}

// The request is told first, so the story shows it even when the capture then fails or is held
// back. A scripted error comes before the repaint step, so a failed capture leaves the shade as it
// was.
void SimScreen::captureImage(const ContentFilter& filter, const StreamConfiguration& configuration,
                             std::function<void(Outcome<Image>)> completion) {
  {
    std::lock_guard lock(world_.mutex);
    char line[160];
    std::snprintf(line, sizeof line, "capture display %u source %g,%g %gx%g into %lldx%lld of %zu windows",
                  filter.display.displayId, configuration.sourceRect.x, configuration.sourceRect.y,
                  configuration.sourceRect.width, configuration.sourceRect.height,
                  static_cast<long long>(configuration.width), static_cast<long long>(configuration.height),
                  filter.windows.size());
    world_.story.add(line);
    if (world_.scene.captureError) return completion(PlatformError(*world_.scene.captureError));
    if (world_.clock.now() < world_.scene.repaintsUntil) {
      // The byte wraps, so the shades run 64, 128, 192, 0 and a fifth picture has the first one's
      // shade again. Once repaintsUntil has passed the shade stays put, and pictures of the same
      // request come out alike.
      world_.repaints = static_cast<std::uint8_t>(world_.repaints + 64);
    }
    if (world_.scene.capturesArriveLate) {
      // Captured by value, because the caller's filter and configuration may be gone by the time
      // the test delivers the picture.
      world_.lateCaptures.push_back([filter, configuration, completion] {
        completion(drawn(filter, configuration));
      });
      world_.clock.holdSignalsBack(true);
      return;
    }
  }
  std::uint8_t shade = 0;
  {
    std::lock_guard lock(world_.mutex);
    shade = world_.repaints;
  }
  completion(drawn(filter, configuration, shade));
}

// Works from its arguments alone, so it needs no lock. Rows are packed at 4 bytes a pixel: a
// picture 100 pixels wide has 400 bytes per row.
Image SimScreen::drawn(const ContentFilter& filter, const StreamConfiguration& configuration, std::uint8_t shade) {
  Image image{configuration.width, configuration.height, static_cast<std::size_t>(configuration.width) * 4, nullptr};
  auto pixels = std::make_shared<std::uint8_t[]>(image.bytesPerRow * static_cast<std::size_t>(image.height));
  // A grey of 0.5 becomes 128. The fill covers all four bytes of a pixel, and windows overwrite
  // just the first three, so the fourth keeps this value everywhere.
  auto grey = static_cast<std::uint8_t>(std::lround(configuration.backgroundColor.grey * 255));
  std::memset(pixels.get(), grey, image.bytesPerRow * static_cast<std::size_t>(image.height));
  const Rect& source = configuration.sourceRect;
  // Pixels per point: 1920 pixels across a source 960 points wide give a scale of 2.
  double scaleX = static_cast<double>(image.width) / source.width;
  double scaleY = static_cast<double>(image.height) / source.height;
  // Back to front, so the frontmost window is drawn last.
  for (auto window = filter.windows.rbegin(); window != filter.windows.rend(); ++window) {
    Bgr color = windowColor(window->windowId);
    for (std::int64_t row = 0; row < image.height; ++row) {
      // Samples at the pixel's centre. The source rectangle is relative to the display while
      // window frames share one desktop space, so the display's origin is added: origin 0, source
      // 100 and scale 2 put row 0 at 100.25 and row 1 at 100.75.
      double y = filter.display.frame.y + source.y + (static_cast<double>(row) + 0.5) / scaleY;
      // The near edge is inside and the far edge outside, so windows that touch never claim the
      // same pixel.
      if (y < window->frame.minY() || y >= window->frame.maxY()) continue;
      for (std::int64_t column = 0; column < image.width; ++column) {
        double x = filter.display.frame.x + source.x + (static_cast<double>(column) + 0.5) / scaleX;
        if (x < window->frame.minX() || x >= window->frame.maxX()) continue;
        std::uint8_t* pixel = pixels.get() + static_cast<std::size_t>(row) * image.bytesPerRow + column * 4;
        // Shade moves blue alone, modulo 256, so green and red still tell the window: id 1 at
        // shade 64 has blue 134.
        pixel[0] = static_cast<std::uint8_t>(color.blue + shade);
        pixel[1] = color.green;
        pixel[2] = color.red;
      }
    }
  }
  image.pixels = std::move(pixels);
  return image;
}

OperatingSystem SimScreen::operatingSystem() {
  std::lock_guard lock(world_.mutex);
  return world_.scene.os;
}

bool SimScreen::captureSupported() {
  std::lock_guard lock(world_.mutex);
  const OperatingSystem& os = world_.scene.os;
  // An explicit answer in the scene wins either way; without one, darwin 13 gives false, darwin 14
  // gives true and other platforms give false.
  return world_.scene.captureSupported.value_or(os.platform == "darwin" && os.majorVersion >= 14);
}

}  // namespace tavrin::sim
