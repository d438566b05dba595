#pragma once

#include "core/input_command.hpp"

#include "viewer/beast.hpp"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <sys/types.h>
#include <vector>

namespace vemra::viewer {

// One helper process with pipes on its three standard streams, driven by the
// viewer's one thread. It inherits no other descriptor, and it is killed
// when the viewer's thread that started it ends (os::startChild's
// endWithParent), even while it is stopped. Stopping it closes
// its standard input (the helper's orderly end); a helper that has not ended
// grace later gets SIGTERM, and SIGKILL grace after that. It is always
// reaped: by its exit watch, or at the latest by the destructor.
class HelperChild : public std::enable_shared_from_this<HelperChild> {
public:
  static constexpr auto grace = std::chrono::seconds(2);
  // Pending input beyond this is refused: a helper that stopped reading must
  // not make the viewer's memory grow. The longest line fits with as much
  // again behind it.
  static constexpr std::size_t inputLimit = 2 * InputCommand::maxLineLength;

  struct Events {
    std::function<void(std::span<const std::uint8_t>)> output;
    std::function<void(const std::string&)> errorLine; // without its line feed
    // Once standard output has ended and the process was reaped: how it ended.
    std::function<void(const std::string&)> ended;
  };

  // Starts `path arguments...`; throws std::system_error naming what failed.
  static std::shared_ptr<HelperChild> start(const net::any_io_executor& executor, const std::string& path,
                                            const std::vector<std::string>& arguments, Events events);
  ~HelperChild();
  HelperChild(const HelperChild&) = delete;
  HelperChild& operator=(const HelperChild&) = delete;

  pid_t pid() const { return pid_; }
  // Once it ended: whether it exited with status 0.
  bool succeeded() const;

  // Queues one input line (with its line feed); false when it was refused
  // because the input is closed or inputLimit bytes already wait.
  bool writeLine(std::string line);
  // Closes standard input once what waits is written, and starts the timer
  // that ends a helper that does not end by itself.
  void stop();

private:
  HelperChild(const net::any_io_executor& executor, Events events);
  void spawn(const std::string& path, const std::vector<std::string>& arguments);
  void readOutput();
  void readErrors();
  void writeNext();
  void closeInput();
  void watchExit();
  void escalate(int signal);
  void reap();
  void closePipesLater();
  void finishIfDone();

  Events events_;
  pid_t pid_ = -1;
  net::posix::stream_descriptor input_;
  net::posix::stream_descriptor output_;
  net::posix::stream_descriptor errors_;
  net::posix::stream_descriptor exitWatch_; // readable once the process ended
  net::steady_timer stopTimer_;             // the signals while it runs, the pipes' close once reaped
  std::vector<std::uint8_t> outputBuffer_;
  std::vector<char> errorBuffer_;
  std::string errorLine_;
  std::deque<std::string> inputQueue_;
  std::size_t inputBytes_ = 0;
  bool writing_ = false;
  bool stopping_ = false;
  bool outputEnded_ = false;
  bool reaped_ = false;
  bool endedReported_ = false;
  int waitStatus_ = 0;
};

} // namespace vemra::viewer
