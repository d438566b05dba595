#pragma once

#include <cstdint>
#include <sys/types.h>

namespace vemra::test {

inline constexpr std::int64_t MiB = 1024 * 1024;

// What a running process holds, from /proc; zero for what cannot be read.
struct Memory {
  std::int64_t peak = 0;     // VmHWM, bytes
  std::int64_t resident = 0; // VmRSS, bytes
};
Memory memoryOf(pid_t pid);

// The user and system CPU time a running process has used; zero when it
// cannot be read.
double cpuSecondsOf(pid_t pid);

// Whether the main thread of a running process holds `signal` blocked (its
// SigBlk); false when it cannot be read.
bool blocksSignal(pid_t pid, int signal);

// How many threads a running process has (its Threads); zero when it
// cannot be read.
int threadsOf(pid_t pid);

} // namespace vemra::test
