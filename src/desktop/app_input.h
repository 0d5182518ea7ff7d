// Input the accessibility backend sends for an app, through whichever input
// backend the desktop has, marked as our own input as everything we send is.
#pragma once

#include "base/geometry.h"
#include "platform/atspi/atspi_press.h"

namespace tavrin {

// A key pressed for an app's open menu.
void pressMenuKey(atspi::MenuKey key);

// A left click at a point of the global space; false when an event could
// not be made (nothing more is sent then). The caller has made sure the
// window on top there is the app's.
bool leftClickAt(Point at);

}  // namespace tavrin
