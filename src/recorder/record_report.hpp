#pragma once

#include "record/stream_recorder.hpp"

#include <optional>
#include <string>

namespace vemra::record {

// What the recorder tells the user on standard error: its own lines
// ("[vemra-sim-record] <level>: <message>") and the helper's, a progress line
// kept up to date while it records when standard error is a terminal, and
// one summary line at the end.
class RecordReport {
public:
  RecordReport();

  void error(const std::string& message) { line("error", message); }
  void warn(const std::string& message) { line("warn", message); }
  // How a finished recording ended, and the recorder's exit status: the
  // error that ended it (and whether the file holds what was recorded before
  // it), else `notStarted` when it never got a picture, else the summary
  // with `why` it stopped.
  int ending(const StreamRecorder& recorder, const std::optional<std::string>& failure, const std::string& notStarted,
             const std::string& why);
  // A line of the helper's own, as it wrote it.
  void passOn(const std::string& helperLine);
  // Elapsed time, frames and size, over the last progress line.
  void progress(const StreamRecorder& recorder, StreamRecorder::Clock::time_point now);
private:
  // "recorded 20.0 s, 1200 frames, 5.2 MB into out.mp4 (why)"
  void summary(const StreamRecorder& recorder, const std::string& why);
  void line(const char* level, const std::string& message);
  void write(const std::string& text);

  bool terminal_ = false;
  bool progressShown_ = false;
};

} // namespace vemra::record
