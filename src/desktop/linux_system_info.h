// The running Linux system: the kernel's version, and whether the
// desktop's backend can capture.
#pragma once

#include "platform/system_info.h"

namespace tavrin {

class LinuxSystemInfo final : public SystemInfo {
 public:
  explicit LinuxSystemInfo(bool (*captureAvailable)()) : captureAvailable_(captureAvailable) {}
  OperatingSystem operatingSystem() override;
  bool captureSupported() override;

 private:
  bool (*captureAvailable_)();
};

}  // namespace tavrin
