// `hello`: which platform the helper runs on and whether it can capture.
#include <string>

#include "platform/platform.h"
#include "protocol/branches.h"

namespace tavrin {

Json helloCommand(const Json&) {
  OperatingSystem os = platform().system->operatingSystem();
  return {
      {"platform", os.platform},
      {"os", std::to_string(os.majorVersion) + "." + std::to_string(os.minorVersion)},
      {"captureSupported", platform().system->captureSupported()},
  };
}

}  // namespace tavrin
