// What can be captured: the window list's windows (front to back, with the
// process that owns each) and the monitors.
#pragma once

#include "platform/screen_capture.h"

namespace tavrin::x11 {

ShareableContent shareableContent();

}  // namespace tavrin::x11
