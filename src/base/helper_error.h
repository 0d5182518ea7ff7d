// The one error with which an operation refuses a request. Its description is
// a complete sentence for the end user and becomes the reply's `error` as is.
#pragma once

#include <exception>
#include <string>

namespace tavrin {

class HelperError : public std::exception {
 public:
  explicit HelperError(std::string description) : description_(std::move(description)) {}
  const std::string& description() const { return description_; }
  const char* what() const noexcept override { return description_.c_str(); }

 private:
  std::string description_;
};

}  // namespace tavrin
