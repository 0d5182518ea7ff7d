#include "input/desktop_bounds.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "platform/platform.h"

namespace tavrin {

namespace {

// As many as the capture looks through: more monitors than any desktop has.
constexpr std::uint32_t maxDisplays = 16;

// A display's far edges are outside it, so the last point inside is one
// before them.
Point nearestPointOf(const Rect& display, Point point) {
  const Rect bounds = standardized(display);
  return {std::clamp(point.x, bounds.minX(), std::max(bounds.minX(), bounds.maxX() - 1)),
          std::clamp(point.y, bounds.minY(), std::max(bounds.minY(), bounds.maxY() - 1))};
}

}  // namespace

Point insideDesktop(Point point) {
  Displays& displays = *platform().displays;
  std::optional<std::vector<DisplayId>> active = displays.activeDisplays(maxDisplays);
  if (!active) return point;
  std::optional<Point> nearest;
  double nearestDistance = 0;
  for (DisplayId id : *active) {
    const Rect bounds = displays.displayBounds(id);
    if (isEmpty(bounds)) continue;
    if (contains(bounds, point)) return point;
    const Point candidate = nearestPointOf(bounds, point);
    const double distance = std::hypot(candidate.x - point.x, candidate.y - point.y);
    if (!nearest || distance < nearestDistance) {
      nearest = candidate;
      nearestDistance = distance;
    }
  }
  return nearest.value_or(point);
}

}  // namespace tavrin
