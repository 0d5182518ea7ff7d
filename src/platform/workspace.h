// The workspace seam: running applications, the frontmost one, hiding and
// activation.
//
// Threading: called on the request queue, and for the frontmost application
// also on the main thread (input reports); implementations are thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tavrin {

enum class ActivationPolicy { regular = 0, accessory = 1, prohibited = 2 };

struct RunningApplication {
  std::int32_t processIdentifier = 0;
  ActivationPolicy activationPolicy = ActivationPolicy::regular;
  std::optional<std::string> bundleIdentifier;
  std::optional<std::string> executablePath;  // a file path
  std::optional<std::string> localizedName;
  bool hidden = false;
};

// Options of an activation request.
enum class ActivationOptions : unsigned { none = 0, ignoringOtherApps = 2 };

class Workspace {
 public:
  virtual ~Workspace() = default;

  // Every running application, in the platform's order.
  virtual std::vector<RunningApplication> runningApplications() = 0;
  virtual std::optional<RunningApplication> runningApplication(std::int32_t pid) = 0;
  virtual std::optional<std::int32_t> frontmostApplicationPid() = 0;

  virtual void unhide(std::int32_t pid) = 0;
  // Asks the application to come to the front; returns at once.
  virtual void activate(std::int32_t pid, ActivationOptions options) = 0;

  virtual std::int32_t currentProcessId() = 0;
  virtual std::int32_t parentProcessId() = 0;
};

}  // namespace tavrin
