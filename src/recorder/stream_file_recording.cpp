/*
 * Feeds a helper stream from a file descriptor to the recorder and turns the outcome into an exit
 * status. run() calls readToEnd(), which repeats wait, signal check, read and frame splitting
 * until the input ends or a stop signal is seen. The signal handler only stores the signal's
 * number in stopSignal; the loop acts on it. When the loop ends without an error and a recording
 * was started, run() calls finish() and prints the summary.
 */
#include "recorder/stream_file_recording.hpp"

#include "core/frame_reader.hpp"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace vemra::record {
namespace {

using Clock = StreamRecorder::Clock;

constexpr std::size_t chunk = 256 * 1024;
constexpr auto progressInterval = std::chrono::seconds(1);

volatile std::sig_atomic_t stopSignal = 0;

void noteSignal(int signal) { stopSignal = signal; }

bool isRegularFile(int fd) {
  struct stat status {};
  return ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
}

// SIGINT and SIGTERM stay blocked but inside ppoll, so that one that comes
// while a read waits ends the wait, and one that comes between waits is
// kept for the next.
sigset_t catchStopSignals() {
  struct sigaction action {};
  action.sa_handler = noteSignal;
  ::sigemptyset(&action.sa_mask);
  ::sigaction(SIGINT, &action, nullptr);
  ::sigaction(SIGTERM, &action, nullptr);
  sigset_t stopping;
  sigset_t previous;
  ::sigemptyset(&stopping);
  ::sigaddset(&stopping, SIGINT);
  ::sigaddset(&stopping, SIGTERM);
  ::sigprocmask(SIG_BLOCK, &stopping, &previous);
  ::sigdelset(&previous, SIGINT);
  ::sigdelset(&previous, SIGTERM);
  return previous;
}

} // namespace

StreamFileRecording::StreamFileRecording(int fd, std::string name, StreamRecorder& recorder, RecordReport& report)
    : fd_(fd), name_(std::move(name)), recorder_(recorder), report_(report) {}

int StreamFileRecording::run() {
  const bool clocked = !isRegularFile(fd_);
  std::string why;
  try {
    why = readToEnd();
  } catch (const RecordError& error) {
    report_.error(std::string(error.what()) + "; the file holds what was recorded before");
    return 1;
  }
  // Input can end without an error and still have started no recording, as an empty file does, so
  // this case is checked on its own.
  if (!recorder_.started()) {
    report_.error(name_ + " holds no key frame to start a recording with (" + why + ")");
    return 1;
  }
  try {
    recorder_.finish(clocked ? std::optional(Clock::now()) : std::nullopt);
  } catch (const RecordError& error) {
    report_.error(std::string(error.what()) + "; the file holds what was recorded before");
    return 1;
  }
  report_.summary(recorder_, why);
  return 0;
}

std::string StreamFileRecording::readToEnd() {
  const sigset_t waitMask = catchStopSignals();
  FrameReader reader;
  std::vector<std::uint8_t> buffer(chunk);
  // Due at once, so the first read can already show progress.
  auto nextProgress = Clock::now();
  for (;;) {
    pollfd input{.fd = fd_, .events = POLLIN, .revents = 0};
    // EINTR is no failure here: it is how a caught signal ends the wait, and stopSignal is looked
    // at next.
    if (::ppoll(&input, 1, nullptr, &waitMask) < 0 && errno != EINTR) {
      throw RecordError("cannot read " + name_ + ": " + std::strerror(errno));
    }
    if (stopSignal) return stopSignal == SIGINT ? "SIGINT" : "SIGTERM";
    const ssize_t count = ::read(fd_, buffer.data(), buffer.size());
    if (count < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      throw RecordError("cannot read " + name_ + ": " + std::strerror(errno));
    }
    if (count == 0) {
      // The input may end in the middle of a frame; that costs a warning, and the recording still
      // counts.
      if (auto problem = reader.leftoverProblem()) report_.warn(name_ + ": " + *problem);
      return "the end of " + name_;
    }
    // One arrival time for all the frames this read completes, taken before they are handled, so
    // that time spent on one does not shift the next.
    const auto arrived = Clock::now();
    reader.append({buffer.data(), static_cast<std::size_t>(count)});
    while (auto frame = reader.next()) recorder_.add(std::move(*frame), arrived);
    if (arrived >= nextProgress) {
      report_.progress(recorder_, arrived);
      nextProgress = arrived + progressInterval;
    }
  }
}

} // namespace vemra::record
