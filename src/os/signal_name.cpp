/*
 * Puts "SIG" before the system's abbreviation, so SIGTERM's "TERM" becomes "SIGTERM".
 */
#include "os/signal_name.hpp"

#include <cstring>

namespace vemra::os {

std::string signalName(int signal) {
  const char* name = ::sigabbrev_np(signal);
  return name ? "SIG" + std::string(name) : std::to_string(signal);
}

} // namespace vemra::os
