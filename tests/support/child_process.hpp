#pragma once

#include <string>
#include <vector>

namespace vemra::test {

// What a finished child process left behind.
struct ChildResult {
  std::string out;
  std::string err;
  int status = -1; // exit status, or 128 + signal when killed
};

// How one of the child's output streams is set up: a pipe that is read, no
// stream at all, or a pipe whose reader has already gone.
enum class Output { captured, closed, brokenPipe };

// Runs a program to completion with the given standard input, capturing its
// standard output and standard error unless asked otherwise.
ChildResult runChild(const std::vector<std::string>& argv, const std::string& input = "",
                     Output stderrMode = Output::captured, Output stdoutMode = Output::captured);

// A project executable in the build's bin folder: VEMRA_BIN_DIR, else the
// folder of the running program.
std::string binary(const std::string& name);

} // namespace vemra::test
