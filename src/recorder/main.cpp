// vemra-sim-record: records a simulator, or a stream the helper wrote, into MP4.
#include "os/first_code.hpp"
#include "os/held_signals.hpp"
#include "recorder/live_recording.hpp"
#include "recorder/record_options.hpp"
#include "recorder/record_report.hpp"
#include "recorder/stop_signals.hpp"
#include "recorder/stream_file_recording.hpp"
#include "record/stream_recorder.hpp"
#include "viewer/viewer_options.hpp"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <unistd.h>

using namespace vemra::record;

namespace {

// Holds the stop signals before anything of ours runs, as the program's
// first code (os/first_code.hpp). What remains open is the loader's own
// work after exec; a parent closes even that by starting the recorder with
// them blocked, a mask that carries over exec.
void holdStopSignals(int, char**, char**) { vemra::os::holdSignals(stopSignals); }
VEMRA_OS_FIRST_CODE(holdStopSignals);

// The stream to read: standard input for "-"; -1 after an error line.
int openStream(const std::string& from, RecordReport& report) {
  if (from == "-") return STDIN_FILENO;
  const int fd = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) report.error("cannot read " + from + ": " + std::strerror(errno));
  return fd;
}

} // namespace

int main(int argc, char** argv) {
  RecordReport report;
  RecordOptions options;
  try {
    options = RecordOptions::parse({argv + 1, argv + argc});
  } catch (const vemra::viewer::OptionsError& error) {
    report.error(error.what());
    std::fputs(recordUsage, stderr);
    return 2;
  }
  if (options.help) {
    std::fputs(recordUsage, stdout);
    return 0;
  }
  std::signal(SIGPIPE, SIG_IGN); // a helper that went away is an error code, not our end

  const int input = options.from ? openStream(*options.from, report) : -1;
  if (options.from && input < 0) return 1;
  std::optional<StreamRecorder> recorder;
  try {
    recorder.emplace(options.output, options.duration ? std::optional(options.duration->count()) : std::nullopt);
  } catch (const RecordError& error) {
    report.error(error.what());
    return 1;
  }
  if (options.from) {
    return StreamFileRecording(input, *options.from == "-" ? "standard input" : *options.from, *recorder, report).run();
  }
  return LiveRecording(options, *recorder, report).run();
}
