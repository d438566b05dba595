#pragma once

#include <stdexcept>

namespace vemra::platform {

// A failure reported by the simulator-control library. what() is the
// library's localized description, ready to be shown inside a message.
class LibraryError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

} // namespace vemra::platform
