// The services of a GNOME desktop on Wayland, where the shell extension
// answers: made once for the life of the process.
#pragma once

#include "platform/platform.h"

namespace tavrin {

Platform gnomePlatform();

}  // namespace tavrin
