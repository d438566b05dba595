/*
 * Asks uname for the machine name and maps "aarch64" to "arm64"; a failed call gives an empty
 * string.
 */
#include "support/host_architecture.hpp"

#include <sys/utsname.h>

namespace vemra::test {

std::string hostArchitecture() {
  utsname names{};
  if (::uname(&names) != 0) return "";
  const std::string machine = names.machine;
  return machine == "aarch64" ? "arm64" : machine;
}

} // namespace vemra::test
