// Which rectangle of the screen to capture for an app: its main window grown
// to take in the app's other windows near it on the same display (sheets,
// menus, pop-overs), cut to that display and rounded out to whole points.
#pragma once

#include <cstdint>

#include "apps/window_inventory.h"
#include "base/geometry.h"

namespace tavrin {

struct CaptureRegion {
  Rect rect;         // whole points, on one display
  AppWindow window;  // the main window it grew from
};

// The bounds of a display that holds the point, else of the main display.
Rect displayBoundsContaining(Point point);

// Fails with a HelperError when the app has no main window or its window
// lies off screen.
CaptureRegion captureRectFor(std::int32_t pid);

}  // namespace tavrin
