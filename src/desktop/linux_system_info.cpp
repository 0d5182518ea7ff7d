/*
 * Reads the kernel's version once and keeps it, but asks about capture anew on each call.
 */
#include "desktop/linux_system_info.h"

#include <cstdio>
#include <sys/utsname.h>

namespace tavrin {

namespace {

OperatingSystem runningKernel() {
  OperatingSystem os{"linux", 0, 0};
  utsname names{};
  // A release of "6.8.0-45-generic" gives 6 and 8; if uname fails, both stay 0.
  if (uname(&names) == 0) std::sscanf(names.release, "%d.%d", &os.majorVersion, &os.minorVersion);
  return os;
}

}  // namespace

OperatingSystem LinuxSystemInfo::operatingSystem() {
  static const OperatingSystem kernel = runningKernel();
  return kernel;
}

bool LinuxSystemInfo::captureSupported() { return captureAvailable_(); }

}  // namespace tavrin
