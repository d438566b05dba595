#pragma once

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace vemra {

// The simulator's pasteboard, written by the platform's pasteboard tool run
// as a child process: started from its argument list (never through a
// shell, so no text or identifier can change what runs), the text on its
// standard input, its standard output sent to our standard error (ours
// carries the stream), and no descriptor of ours but the three standard
// ones. A copy has a time limit; a tool that takes longer is killed.
//
// Writing relies on SIGPIPE being ignored, as the helper does from its
// start: a tool that goes away unread fails the copy, not the process.
class PasteboardTool {
public:
  // `command` is the tool's argument list, executable first.
  explicit PasteboardTool(std::vector<std::string> command, std::chrono::seconds timeLimit = std::chrono::seconds(10))
      : command_(std::move(command)), timeLimit_(timeLimit) {}
  PasteboardTool(const PasteboardTool&) = delete;
  PasteboardTool& operator=(const PasteboardTool&) = delete;

  // Runs the tool with the whole text as its input and waits for it.
  // Throws HelperError with the user's text when it cannot be started,
  // fails, or does not finish in time. One copy at a time.
  void copy(std::string_view text);
  // From any thread: kills the tool in flight (its copy fails at once) and
  // refuses every later copy. Waits for nothing.
  void stop();

private:
  // Starts the tool reading from `input`.
  void start(int input);
  // The tool's wait status once it ended; absent when the deadline came
  // first (it is then killed).
  std::optional<int> waitForExit(std::chrono::steady_clock::time_point deadline);
  // The tool's wait status when it has ended, reaping it.
  std::optional<int> reaped();
  void kill();

  const std::vector<std::string> command_;
  const std::chrono::seconds timeLimit_;
  std::mutex lock_; // guards child_ and stopped_; held for each start, reap and kill
  pid_t child_ = 0; // the tool in flight, until it is reaped: a pid that cannot be reused meanwhile
  bool stopped_ = false;
};

} // namespace vemra
