#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace vemra::platform {

// Starts a program as a child process: `argv` is run as it is (executable
// first; never through a shell), with `input` and `output` as its standard
// input and output, our standard error as its own, no other descriptor of
// ours, and its signals as a fresh process has them. Returns its process
// id; the caller reaps it. Throws std::system_error with the system's error
// when it cannot be started.
pid_t startChild(const std::vector<std::string>& argv, int input, int output);

} // namespace vemra::platform
