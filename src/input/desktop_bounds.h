// Where synthetic pointer input may land: on one of the displays. A position
// off every display is moved onto the nearest one before any event is made,
// so no backend is handed a value it cannot carry (X11's XTest would wrap it
// around into 16 bits and click somewhere else).
#pragma once

#include "base/geometry.h"

namespace tavrin {

// `point` itself when a display holds it; else the nearest point of the union
// of the displays, a whole point inside the edge of the nearest display (the
// first of equally near ones). Unchanged when no display is known.
Point insideDesktop(Point point);

}  // namespace tavrin
