#pragma once

#include <exception>
#include <string>

namespace vemra {

// The helper's error with a finished, user-facing message: what() is exactly
// the description, so whoever catches it prints it unchanged.
class HelperError : public std::exception {
public:
  explicit HelperError(std::string description) : description_(std::move(description)) {}

  const std::string& description() const noexcept { return description_; }
  const char* what() const noexcept override { return description_.c_str(); }

private:
  std::string description_;
};

} // namespace vemra
