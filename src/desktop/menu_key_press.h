// A key pressed for an app's open menu, through whichever input backend the
// desktop has, marked as our own input as every key we send is.
#pragma once

#include "platform/atspi/atspi_press.h"

namespace tavrin {

void pressMenuKey(atspi::MenuKey key);

}  // namespace tavrin
