#pragma once

#include "core/input_command.hpp"

#include <functional>
#include <thread>

namespace vemra {

// The stream's input: a thread of its own reads the lines of a descriptor
// (standard input), parses each and hands the commands on in order. A blank
// line is skipped; a line that is no command is logged and skipped. The end
// of input, or a failed read, is told once, and the thread ends.
//
// A blocking read cannot be woken, so a thread still reading ends with the
// process: the reader is destroyed only after its end was told (its
// destructor waits for the thread).
class StandardInputReader {
public:
  using OnCommand = std::function<void(InputCommand)>;
  using OnEnd = std::function<void()>;

  // Starts reading at once.
  StandardInputReader(int fd, OnCommand onCommand, OnEnd onEnd);
  StandardInputReader(const StandardInputReader&) = delete;
  StandardInputReader& operator=(const StandardInputReader&) = delete;

private:
  std::jthread thread_;
};

} // namespace vemra
