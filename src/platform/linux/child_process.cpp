/*
 * Hands child launches on to the os layer.
 */
#include "platform/child_process.hpp"

#include "os/child_process.hpp"

#include <unistd.h>

namespace vemra::platform {

pid_t startChild(const std::vector<std::string>& argv, int input, int output) {
  // Callers choose two descriptors; the third is this process's own stderr.
  return os::startChild(argv, {.descriptors = {input, output, STDERR_FILENO}});
}

} // namespace vemra::platform
