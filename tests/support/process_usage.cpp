/*
 * Reads one process's figures from the text files under /proc: memory, signal mask and thread
 * count from its status, CPU time from its stat. The functions share no state. Each opens its file
 * afresh, and one that cannot be opened leaves zero or false as the answer.
 */
#include "support/process_usage.hpp"

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <unistd.h>

namespace vemra::test {

Memory memoryOf(pid_t pid) {
  Memory memory;
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string key; status >> key;) {
    std::int64_t kib = 0;
    // The kernel's kB here are 1024 bytes: a value of 2048 becomes 2097152.
    if (key == "VmHWM:" && status >> kib)
      memory.peak = kib * 1024;
    else if (key == "VmRSS:" && status >> kib)
      memory.resident = kib * 1024;
  }
  return memory;
}

double cpuSecondsOf(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
  const std::string stat((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // The name in parentheses may hold spaces; the fields after it are fixed.
  const auto nameEnd = stat.rfind(')');
  if (nameEnd == std::string::npos) return 0;
  // Skipping the parenthesis and the space after it puts field 3, the state letter, first.
  std::istringstream fields(stat.substr(nameEnd + 2));
  std::string field;
  double ticks = 0;
  // Fields 14 and 15 (utime, stime), counted from the pid as field 1.
  for (int index = 3; index <= 15 && fields >> field; ++index) {
    if (index >= 14) ticks += std::stod(field);
  }
  return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

bool blocksSignal(pid_t pid, int signal) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string key; status >> key;) {
    std::uint64_t mask = 0;
    // Signal n is bit n - 1 of the hex mask: for SIGTERM, 15, a mask of 4000 gives true.
    if (key == "SigBlk:" && status >> std::hex >> mask) return (mask >> (signal - 1)) & 1;
  }
  return false;
}

int threadsOf(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string key; status >> key;) {
    int threads = 0;
    if (key == "Threads:" && status >> threads) return threads;
  }
  return 0;
}

} // namespace vemra::test
