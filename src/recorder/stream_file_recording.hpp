#pragma once

#include "recorder/record_report.hpp"
#include "record/stream_recorder.hpp"

namespace vemra::record {

// Records a stream the helper wrote, read from `fd` (a file, or a pipe
// such as standard input behind a tee) to its end or to SIGINT or SIGTERM.
// A stream read from a regular file has no clock of its own: its last frame
// lasts as long as the one before it. From a pipe, it lasts until the end.
class StreamFileRecording {
public:
  StreamFileRecording(int fd, std::string name, StreamRecorder& recorder, RecordReport& report);

  // Records to the end; the exit status: 0 when a recording was made, else 1
  // after an error line. Whatever was recorded stays playable.
  int run();

private:
  // Reads the whole input into the recorder; the reason it stopped.
  std::string readToEnd();

  int fd_;
  std::string name_;
  StreamRecorder& recorder_;
  RecordReport& report_;
};

} // namespace vemra::record
