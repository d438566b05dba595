#pragma once

#include <string>
#include <sys/types.h>
#include <unistd.h>
#include <vector>

namespace vemra::os {

// A descriptor the child starts without.
inline constexpr int noDescriptor = -1;

// The descriptors a child starts with, and whether it lives on without us.
struct ChildSetup {
  // The child's descriptors from 0 up (standard input, output, error, and
  // any more it is handed): each one of ours, or noDescriptor.
  std::vector<int> descriptors{STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO};
  // It leads a session and process group of its own, away from our terminal.
  bool newSession = false;
  // The child is killed (SIGKILL, which also ends a stopped process) as soon
  // as the thread that started it ends, with the rest of its process or
  // alone: a parent that is killed leaves no child behind. A child that could
  // outlive it is killed before it runs.
  bool endWithParent = false;
  // Signals the child starts with blocked (the mask carries over exec), as
  // a parent starts a program that must take even a signal sent at once.
  std::vector<int> heldSignals;
};

// Starts a program as a child process: `argv` is run as it is (executable
// first; never through a shell), with the descriptors of `setup`, no other
// descriptor of ours, and its signals as a fresh process has them but for
// those it is to hold. Returns
// once the program runs, with its process id; the caller reaps it. Throws
// std::system_error with the system's error when it cannot be started.
pid_t startChild(const std::vector<std::string>& argv, const ChildSetup& setup = {});

} // namespace vemra::os
