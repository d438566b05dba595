#pragma once

#include "core/frame_reader.hpp"
#include "recorder/record_options.hpp"
#include "recorder/record_report.hpp"
#include "record/stream_recorder.hpp"
#include "viewer/beast.hpp"
#include "viewer/helper_child.hpp"

#include <memory>
#include <optional>
#include <string>

namespace vemra::record {

// Records a simulator through its own `vemra-sim-helper stream` (the one
// beside the recorder), asking it for a key frame at once, until the
// duration is reached, SIGINT or SIGTERM, or the helper's end (the simulator
// shutting down). Frames that arrive after the stop are left out.
class LiveRecording {
public:
  LiveRecording(const RecordOptions& options, StreamRecorder& recorder, RecordReport& report);

  // Records to the end; the exit status: 0 when a recording was made, else 1
  // after an error line. Whatever was recorded stays playable.
  int run();

private:
  void startHelper();
  void helperOutput(std::span<const std::uint8_t> bytes);
  void helperEnded(const std::string& status);
  void stop(const std::string& why, StreamRecorder::Clock::time_point at);
  void fail(const std::string& message);
  void armDuration();
  void waitForSignal();
  void tickProgress();

  const RecordOptions& options_;
  StreamRecorder& recorder_;
  RecordReport& report_;
  viewer::net::io_context io_;
  viewer::net::signal_set signals_;
  viewer::net::steady_timer durationTimer_;
  viewer::net::steady_timer progressTimer_;
  std::shared_ptr<viewer::HelperChild> helper_;
  FrameReader reader_;
  std::optional<StreamRecorder::Clock::time_point> stoppedAt_;
  std::string stopReason_;
  std::optional<std::string> failure_;
  bool durationArmed_ = false;
};

} // namespace vemra::record
