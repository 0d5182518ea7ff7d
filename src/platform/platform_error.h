// An error that a platform service reports and the core passes on unchanged:
// its text becomes the `error` of the reply as the service worded it.
#pragma once

#include <stdexcept>
#include <string>

namespace tavrin {

class PlatformError : public std::runtime_error {
 public:
  explicit PlatformError(const std::string& description) : std::runtime_error(description) {}
};

}  // namespace tavrin
