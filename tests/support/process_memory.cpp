/*
 * Scans the process's status file word by word for two memory figures and converts them from KiB
 * to bytes; if it cannot be opened, both keep their defaults.
 */
#include "support/process_memory.hpp"

#include <fstream>
#include <string>

namespace vemra::test {

Memory memoryOf(pid_t pid) {
  Memory memory;
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string key; status >> key;) {
    std::int64_t kib = 0;
    if (key == "VmHWM:" && status >> kib)
      memory.peak = kib * 1024;
    else if (key == "VmRSS:" && status >> kib)
      memory.resident = kib * 1024;
  }
  return memory;
}

} // namespace vemra::test
