#include "apps/activation.h"

#include <cmath>
#include <variant>

#include "apps/window_inventory.h"
#include "platform/platform.h"

namespace tavrin {

namespace {

// The accessibility window that stands for the main window: its top-left
// corner within 4 points of the main window's, else the first window.
std::optional<Element> windowToRaise(const Element& application, const Rect& mainFrame) {
  Accessibility& ax = *platform().accessibility;
  auto windows = ax.copyAttributeValue(application, "AXWindows");
  auto* list = windows ? std::get_if<std::vector<Element>>(&*windows) : nullptr;
  // Covers an absent attribute, a value of another type and an empty list, so front() below always
  // has an element.
  if (list == nullptr || list->empty()) return std::nullopt;
  for (const Element& window : *list) {
    auto position = ax.copyAttributeValue(window, "AXPosition");
    auto size = ax.copyAttributeValue(window, "AXSize");
    const Point* origin = position ? std::get_if<Point>(&*position) : nullptr;
    const Size* extent = size ? std::get_if<Size>(&*size) : nullptr;
    // A window without a readable position or size cannot match, yet it can still be returned as
    // the first window.
    if (origin == nullptr || extent == nullptr) continue;
    Rect frame{origin->x, origin->y, extent->width, extent->height};
    // Only the corner is compared, each axis on its own: an offset of 3.9 points on both axes
    // matches, one of exactly 4 on either does not.
    if (std::abs(frame.minX() - mainFrame.minX()) < 4 && std::abs(frame.minY() - mainFrame.minY()) < 4) return window;
  }
  return list->front();
}

bool isFrontmost(std::int32_t pid) { return platform().workspace->frontmostApplicationPid() == pid; }

// Older systems only switch apps on request when told to ignore the others.
ActivationOptions activationOptions() {
  OperatingSystem os = platform().system->operatingSystem();
  return os.platform == "darwin" && os.majorVersion < 14 ? ActivationOptions::ignoringOtherApps
                                                         : ActivationOptions::none;
}

}  // namespace

void activate(std::int32_t pid) {
  if (isFrontmost(pid)) return;
  if (!platform().workspace->runningApplication(pid)) return;

  Accessibility& ax = *platform().accessibility;
  Element application = ax.applicationElement(pid);
  ax.setMessagingTimeout(application, 1.0f);
  ax.setFlag(application, "AXFrontmost", true);
  if (std::optional<AppWindow> main = mainWindowOf(pid)) {
    if (auto window = windowToRaise(application, main->frame)) {
      ax.setFlag(*window, "AXMain", true);
      ax.performAction(*window, "AXRaise");
    }
  }

  platform().workspace->activate(pid, activationOptions());
  Clock& clock = *platform().clock;
  const WallTime deadline = clock.now() + 0.6;
  while (clock.now() < deadline && !isFrontmost(pid)) clock.sleepMicroseconds(30000);
  clock.sleepMicroseconds(80000);
}

}  // namespace tavrin
