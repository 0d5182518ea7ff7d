#include "capture/capture_geometry.h"

#include "base/helper_error.h"
#include "platform/platform.h"

namespace tavrin {

namespace {

// Windows this far from the main window still belong to the picture.
constexpr double nearbyMargin = 400;

}  // namespace

Rect displayBoundsContaining(Point point) {
  Displays& displays = *platform().displays;
  std::optional<std::vector<DisplayId>> found = displays.displaysWithPoint(point, 16);
  DisplayId display = found && !found->empty() ? found->front() : displays.mainDisplay();
  return displays.displayBounds(display);
}

CaptureRegion captureRectFor(std::int32_t pid) {
  // One listing serves both: two would cost a second read of every window
  // and could disagree when a window moves in between.
  const std::vector<AppWindow> windows = windowsOf(pid);
  std::optional<AppWindow> main = mainWindowAmong(windows);
  if (!main) throw HelperError("The app has no open window on screen. It may be minimized or on another desktop.");
  const Rect display = displayBoundsContaining(main->frame.center());
  const Rect nearby = insetBy(main->frame, -nearbyMargin, -nearbyMargin);

  Rect region = main->frame;
  for (const AppWindow& window : windows) {
    if (window.id == main->id) continue;
    if (window.layer == platform().windowServer->mainMenuWindowLevel()) continue;
    if (!intersects(window.frame, display) || !intersects(window.frame, nearby)) continue;
    region = unite(region, window.frame);
  }

  std::optional<Rect> onDisplay = intersection(region, display);
  if (!onDisplay || !(onDisplay->width >= 8) || !(onDisplay->height >= 8)) throw HelperError("The app's window is off screen.");
  return {integral(*onDisplay), *main};
}

}  // namespace tavrin
