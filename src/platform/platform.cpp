#include "platform/platform.h"

namespace tavrin {

namespace {
Platform installed;
}

const Platform& platform() { return installed; }

void installPlatform(const Platform& services) { installed = services; }

}  // namespace tavrin
