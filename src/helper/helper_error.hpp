#pragma once

#include "core/echoed_value.hpp"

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

// The text a caught error shows: a HelperError's as it is, since it is
// finished; any other's (a library's, the system's) echoed, since it comes
// from outside.
inline std::string messageOf(const std::exception& error) {
  const auto* helperError = dynamic_cast<const HelperError*>(&error);
  return helperError ? helperError->description() : echoedValue(error.what());
}

} // namespace vemra
