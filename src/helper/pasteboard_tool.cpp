#include "helper/pasteboard_tool.hpp"

#include "helper/fd_write.hpp"
#include "helper/helper_error.hpp"
#include "platform/child_process.hpp"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <utility>

namespace vemra {
namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

// The tool as the user knows it, whichever platform runs it.
const std::string toolName = "simctl pbcopy";
// How long a killed tool is given to be reaped before it is left to the system.
constexpr auto reapLimit = 1s;

std::string systemText(int error) { return std::strerror(error); }

// A descriptor closed when it goes out of scope, unless closed before.
class Descriptor {
public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() { close(); }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;

  int get() const { return fd_; }
  // 0, or the error closing reported.
  int close() {
    const int fd = std::exchange(fd_, -1);
    return fd >= 0 && ::close(fd) != 0 ? errno : 0;
  }

private:
  int fd_;
};

HelperError startFailure(int error) {
  return HelperError("Could not start " + toolName + " (" + systemText(error) + ").");
}

// Why a tool that did not exit with 0 failed the copy.
HelperError endingFailure(int status) {
  if (WIFSIGNALED(status)) {
    const int signalNumber = WTERMSIG(status);
    return HelperError(toolName + " ended by signal " + std::to_string(signalNumber) + " (" +
                       ::strsignal(signalNumber) + ")");
  }
  return HelperError(toolName + " exited with " + std::to_string(WEXITSTATUS(status)));
}

} // namespace

void PasteboardTool::copy(std::string_view text) {
  const auto deadline = SteadyClock::now() + timeLimit_;
  int fds[2];
  if (::pipe(fds) != 0) throw startFailure(errno);
  Descriptor input(fds[0]);
  Descriptor output(fds[1]);
  for (const int fd : fds) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  start(input.get());
  input.close();

  // Non-blocking, so that a tool that stops reading cannot hold us past the deadline.
  ::fcntl(output.get(), F_SETFL, ::fcntl(output.get(), F_GETFL) | O_NONBLOCK);
  const bool written = writeSomeBefore(output.get(), text, deadline) == text.size();
  const int writeError = written ? 0 : errno;
  const int closeError = output.close();

  const std::optional<int> status = waitForExit(deadline);
  {
    const std::lock_guard guard(lock_);
    if (stopped_) throw HelperError(toolName + " was stopped: the stream is ending.");
  }
  if (!status) throw HelperError(toolName + " did not finish within " + std::to_string(timeLimit_.count()) + " s.");
  if (!WIFEXITED(*status) || WEXITSTATUS(*status) != 0) throw endingFailure(*status);
  if (!written) {
    throw HelperError(toolName + " exited before reading all of the text (" + systemText(writeError) + ").");
  }
  if (closeError != 0)
    throw HelperError("Could not close the input of " + toolName + " (" + systemText(closeError) + ").");
}

void PasteboardTool::stop() {
  {
    const std::lock_guard guard(lock_);
    stopped_ = true; // no tool starts from now on
  }
  kill();
}

void PasteboardTool::start(int input) {
  // Under the lock, so that stop() either comes first or finds the child.
  const std::lock_guard guard(lock_);
  if (stopped_) throw HelperError(toolName + " was not started: the stream is ending.");
  try {
    child_ = platform::startChild(command_, input, STDERR_FILENO); // our standard output carries the stream
  } catch (const std::system_error& error) {
    throw startFailure(error.code().value());
  }
}

std::optional<int> PasteboardTool::waitForExit(SteadyClock::time_point deadline) {
  // The tool usually ends within milliseconds: look often at first, then less.
  auto pause = 200us;
  for (;;) {
    if (const auto status = reaped()) return status;
    const auto now = SteadyClock::now();
    if (now >= deadline) break;
    std::this_thread::sleep_for(std::min<SteadyClock::duration>(pause, deadline - now));
    pause = std::min<std::chrono::microseconds>(pause * 2, 5ms);
  }
  kill();
  const auto reapDeadline = SteadyClock::now() + reapLimit;
  while (!reaped() && SteadyClock::now() < reapDeadline) std::this_thread::sleep_for(5ms);
  const std::lock_guard guard(lock_);
  child_ = 0; // one that still has not ended is left to the system
  return std::nullopt;
}

std::optional<int> PasteboardTool::reaped() {
  const std::lock_guard guard(lock_);
  if (child_ <= 0) return std::nullopt;
  int status = 0;
  const pid_t result = ::waitpid(child_, &status, WNOHANG);
  if (result == 0 || (result < 0 && errno == EINTR)) return std::nullopt;
  child_ = 0;
  // Only a parent that ignores SIGCHLD (which its children inherit) loses the status.
  if (result < 0) throw HelperError(toolName + " ended, but its exit status could not be read.");
  return status;
}

void PasteboardTool::kill() {
  const std::lock_guard guard(lock_);
  if (child_ > 0) ::kill(child_, SIGKILL);
}

} // namespace vemra
