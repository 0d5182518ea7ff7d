// Bringing an application to the front: raise its main window through the
// accessibility services, ask it to activate, and wait a short, bounded time
// for the switch. Never fails; runs on the request queue and may hold it for
// about 0.7 seconds plus the time of its accessibility calls.
#pragma once

#include <cstdint>

namespace tavrin {

void activate(std::int32_t pid);

}  // namespace tavrin
