// The services of a Linux desktop, made once for the life of the process.
#pragma once

#include "platform/platform.h"

namespace tavrin {

Platform linuxPlatform();

}  // namespace tavrin
