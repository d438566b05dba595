#include "recorder/live_recording.hpp"

#include "os/held_signals.hpp"
#include "os/program_beside.hpp"
#include "os/signal_name.hpp"
#include "recorder/stop_signals.hpp"

#include <csignal>
#include <system_error>

namespace vemra::record {
namespace {

using Clock = StreamRecorder::Clock;

constexpr auto progressInterval = std::chrono::seconds(1);

} // namespace

LiveRecording::LiveRecording(const RecordOptions& options, StreamRecorder& recorder, RecordReport& report)
    : options_(options), recorder_(recorder), report_(report), signals_(io_), durationTimer_(io_),
      progressTimer_(io_) {
  for (const int signal : stopSignals) signals_.add(signal);
}

int LiveRecording::run() {
  waitForSignal();
  // Held since the recorder's first code: one that came meanwhile arrives now.
  os::releaseSignals(stopSignals);
  try {
    startHelper();
  } catch (const std::system_error& error) {
    report_.error(error.what());
    return 1;
  }
  tickProgress();
  io_.run();

  try {
    recorder_.finish(stoppedAt_);
  } catch (const RecordError& error) {
    if (!failure_) failure_ = error.what();
  }
  return report_.ending(recorder_, failure_, "the recording stopped before its first picture", stopReason_);
}

void LiveRecording::startHelper() {
  viewer::HelperChild::Events events;
  events.output = [this](std::span<const std::uint8_t> bytes) { helperOutput(bytes); };
  events.errorLine = [this](const std::string& line) { report_.passOn(line); };
  events.ended = [this](const std::string& status) { helperEnded(status); };
  helper_ = viewer::HelperChild::start(io_.get_executor(), os::programBeside("vemra-sim-helper").string(),
                                       options_.helperArguments(), std::move(events));
  // Its first picture is a key frame anyway; asking costs nothing and does
  // not depend on that.
  helper_->writeLine(R"({"type":"keyframe"})");
}

void LiveRecording::helperOutput(std::span<const std::uint8_t> bytes) {
  const auto arrived = Clock::now();
  if (stoppedAt_ || failure_) return;
  reader_.append(bytes);
  while (auto frame = reader_.next()) {
    try {
      recorder_.add(std::move(*frame), arrived);
    } catch (const RecordError& error) {
      fail(error.what());
      return;
    }
    armDuration();
    if (recorder_.full()) {
      stop("--duration reached", arrived);
      return;
    }
    if (const auto& reason = recorder_.endedReason()) {
      stop(*reason, arrived);
      return;
    }
  }
  if (const auto& refusal = reader_.refusal()) fail("the helper's stream: " + *refusal);
}

void LiveRecording::helperEnded(const std::string& status) {
  if (!stoppedAt_) stop("the helper " + status, Clock::now());
  signals_.cancel();
  durationTimer_.cancel();
  progressTimer_.cancel();
  helper_.reset();
}

// Once the recording is stopped, the helper is asked to end (its input
// closes); it is waited for, so that it never outlives the recorder.
void LiveRecording::stop(const std::string& why, Clock::time_point at) {
  if (stoppedAt_) return;
  stoppedAt_ = at;
  stopReason_ = why;
  durationTimer_.cancel();
  if (helper_) helper_->stop();
}

void LiveRecording::fail(const std::string& message) {
  failure_ = message;
  stop("an error", Clock::now());
}

// The duration counts from the recording's first frame, on the stream's
// clock: the first frame past it stops the recording. A still screen sends
// none, so a timer stops it too.
void LiveRecording::armDuration() {
  if (durationArmed_ || !options_.duration || !recorder_.started()) return;
  durationArmed_ = true;
  const auto end = recorder_.startedAt() + *options_.duration;
  durationTimer_.expires_at(end);
  durationTimer_.async_wait([this, end](boost::system::error_code error) {
    if (!error) stop("--duration reached", end);
  });
}

void LiveRecording::waitForSignal() {
  signals_.async_wait([this](boost::system::error_code error, int signal) {
    if (error) return;
    stop(os::signalName(signal), Clock::now());
    waitForSignal();
  });
}

void LiveRecording::tickProgress() {
  report_.progress(recorder_, Clock::now());
  progressTimer_.expires_after(progressInterval);
  progressTimer_.async_wait([this](boost::system::error_code error) {
    if (!error) tickProgress();
  });
}

} // namespace vemra::record
