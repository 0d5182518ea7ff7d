#include "platform/linux/linux_system_info.h"

#include <cstdio>
#include <sys/utsname.h>

namespace tavrin {

namespace {

OperatingSystem runningKernel() {
  OperatingSystem os{"linux", 0, 0};
  utsname names{};
  if (uname(&names) == 0) std::sscanf(names.release, "%d.%d", &os.majorVersion, &os.minorVersion);
  return os;
}

}  // namespace

OperatingSystem LinuxSystemInfo::operatingSystem() {
  static const OperatingSystem kernel = runningKernel();
  return kernel;
}

// NOTE: window capture arrives with the X11 backend; until then there is none.
bool LinuxSystemInfo::captureSupported() { return false; }

}  // namespace tavrin
