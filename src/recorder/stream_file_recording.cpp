/*
 * Feeds a framed byte stream into the recorder until the stream ends, a stop signal arrives or an
 * error is thrown. run() calls readToEnd(), which waits on the signals and the stream together,
 * cuts the bytes into frames and hands them over with their arrival time. Whichever of these ends
 * the reading, run() then finishes the recorder and lets the report turn the outcome into the exit
 * status.
 */
#include "recorder/stream_file_recording.hpp"

#include "core/frame_reader.hpp"
#include "os/signal_name.hpp"
#include "os/regular_file.hpp"
#include "os/signal_reader.hpp"
#include "recorder/stop_signals.hpp"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <poll.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace vemra::record {
namespace {

using Clock = StreamRecorder::Clock;

constexpr std::size_t chunk = 256 * 1024;
constexpr auto progressInterval = std::chrono::seconds(1);

} // namespace

StreamFileRecording::StreamFileRecording(int fd, std::string name, StreamRecorder& recorder, RecordReport& report)
    : fd_(fd), name_(std::move(name)), recorder_(recorder), report_(report) {}

int StreamFileRecording::run() {
  const bool clocked = !os::isRegularFile(fd_);
  std::string why;
  std::optional<std::string> failure;
  try {
    why = readToEnd();
  } catch (const RecordError& error) {
    failure = error.what();
  }
  // Finishing has a try block of its own so that it still happens after a read error. Its own
  // error counts only when reading had none.
  try {
    recorder_.finish(clocked ? std::optional(Clock::now()) : std::nullopt);
  } catch (const RecordError& error) {
    if (!failure) failure = error.what();
  }
  return report_.ending(recorder_, failure, name_ + " holds no key frame to start a recording with", why);
}

std::string StreamFileRecording::readToEnd() {
  // The stop signals stay held (since the recorder's first code) and are
  // read beside the stream: one that came before or comes during the reading
  // is taken at the next wait, even while the stream has bytes ready.
  const os::SignalReader signals(stopSignals);
  if (signals.fd() < 0) throw RecordError(std::string("cannot wait for SIGINT and SIGTERM: ") + std::strerror(errno));
  FrameReader reader;
  std::vector<std::uint8_t> buffer(chunk);
  // Starting at the present makes the first chunk report progress at once; later reports are at
  // least progressInterval apart and need new bytes to arrive.
  auto nextProgress = Clock::now();
  for (;;) {
    pollfd ready[] = {{.fd = signals.fd(), .events = POLLIN, .revents = 0}, {.fd = fd_, .events = POLLIN, .revents = 0}};
    if (::poll(ready, 2, -1) < 0) {
      if (errno == EINTR) continue;
      throw RecordError("cannot read " + name_ + ": " + std::strerror(errno));
    }
    if (ready[0].revents & POLLIN) return os::signalName(signals.take());
    // The stream's revents are not tested: a hang-up can show as POLLHUP without POLLIN, and
    // read() then tells the end or the error.
    const ssize_t count = ::read(fd_, buffer.data(), buffer.size());
    if (count < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      throw RecordError("cannot read " + name_ + ": " + std::strerror(errno));
    }
    if (count == 0) {
      if (auto problem = reader.leftoverProblem()) report_.warn(name_ + ": " + *problem);
      return "the end of " + name_;
    }
    const auto arrived = Clock::now();
    reader.append({buffer.data(), static_cast<std::size_t>(count)});
    while (auto frame = reader.next()) recorder_.add(std::move(*frame), arrived);
    // Asked only after the loop, so frames cut before the refusal have already reached the
    // recorder.
    if (const auto& refusal = reader.refusal()) throw RecordError(name_ + ": " + *refusal);
    if (arrived >= nextProgress) {
      report_.progress(recorder_, arrived);
      nextProgress = arrived + progressInterval;
    }
  }
}

} // namespace vemra::record
