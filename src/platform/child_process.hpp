#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace vemra::platform {

// The standard descriptors a child starts with, and whether it lives on
// without us.
struct ChildSetup {
  int input = -1;
  int output = -1;
  int error = -1; // -1: our own standard error
  // The child is killed (SIGKILL, which also ends a stopped process) as soon
  // as the thread that started it ends, with the rest of its process or
  // alone: a parent that is killed leaves no child behind. A child that could
  // outlive it is killed before it runs.
  bool endWithParent = false;
};

// Starts a program as a child process: `argv` is run as it is (executable
// first; never through a shell), with the descriptors of `setup` as its
// standard ones, no other descriptor of ours, and its signals as a fresh
// process has them. Returns its process id; the caller reaps it. Throws
// std::system_error with the system's error when it cannot be started.
pid_t startChild(const std::vector<std::string>& argv, const ChildSetup& setup);
pid_t startChild(const std::vector<std::string>& argv, int input, int output);

} // namespace vemra::platform
