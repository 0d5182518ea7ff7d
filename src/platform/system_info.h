// The system seam: which operating system runs, and whether it can capture
// windows at all.
//
// Threading: any thread; the answers do not change while the process runs.
#pragma once

#include <string>

namespace tavrin {

struct OperatingSystem {
  std::string platform;  // "darwin", "linux", ...
  int majorVersion = 0;
  int minorVersion = 0;
};

class SystemInfo {
 public:
  virtual ~SystemInfo() = default;
  virtual OperatingSystem operatingSystem() = 0;
  // Whether this system offers window capture (a new enough OS, a display
  // with what capture needs).
  virtual bool captureSupported() = 0;
};

}  // namespace tavrin
