/*
 * Reads one environment variable as a switch; unset counts as off.
 */
#include "helper/debug_switch.hpp"

#include <cstdlib>
#include <string_view>

namespace vemra {

bool debugSwitchOn() {
  const char* value = std::getenv("VEMRA_SIM_HELPER_DEBUG");
  return value != nullptr && std::string_view(value) == "1";
}

} // namespace vemra
