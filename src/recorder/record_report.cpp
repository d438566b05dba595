/*
 * Builds the recorder's lines on standard error and turns a recording's outcome into an exit
 * status. The progress line ends without a newline, so progressShown_ remembers that one is on the
 * screen, and write(), which the other lines go through, erases it before printing.
 */
#include "recorder/record_report.hpp"

#include <cstdio>
#include <unistd.h>

namespace vemra::record {
namespace {

std::string fixed(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

// Decimal megabytes: 5,200,000 bytes read as 5.2 MB.
std::string megabytes(std::uint64_t bytes) { return fixed(static_cast<double>(bytes) / 1e6, 1) + " MB"; }

} // namespace

// Asked once: with standard error redirected, progress() prints nothing, so no escape codes end up
// in the output.
RecordReport::RecordReport() : terminal_(::isatty(STDERR_FILENO) == 1) {}

void RecordReport::line(const char* level, const std::string& message) {
  write("[vemra-sim-record] " + std::string(level) + ": " + message + "\n");
}

// A failure is looked at first, since it can strike before or after the first picture; saved()
// then decides what the line says about the file.
int RecordReport::ending(const StreamRecorder& recorder, const std::optional<std::string>& failure,
                         const std::string& notStarted, const std::string& why) {
  if (failure) {
    error(*failure + (recorder.saved() ? "; the file holds what was recorded before" : "; nothing was recorded"));
    return 1;
  }
  if (!recorder.started()) {
    error(notStarted + " (" + why + ")");
    return 1;
  }
  summary(recorder, why);
  return 0;
}

void RecordReport::passOn(const std::string& helperLine) { write(helperLine + "\n"); }

void RecordReport::write(const std::string& text) {
  if (progressShown_) {
    std::fputs("\r\033[K", stderr); // the progress line gives way, and comes back with the next update
    progressShown_ = false;
  }
  std::fputs(text.c_str(), stderr);
  std::fflush(stderr);
}

void RecordReport::progress(const StreamRecorder& recorder, StreamRecorder::Clock::time_point now) {
  // Before the start, startedAt() is only the clock's zero point, and the elapsed time would mean
  // nothing.
  if (!terminal_ || !recorder.started()) return;
  const double elapsed = std::chrono::duration<double>(now - recorder.startedAt()).count();
  // Erasing before printing keeps a shorter line from leaving the tail of a longer one.
  std::fprintf(stderr, "\r\033[K[vemra-sim-record] recording: %s s, %zu frames, %s", fixed(elapsed, 1).c_str(),
               recorder.frames(), megabytes(recorder.bytesWritten()).c_str());
  std::fflush(stderr);
  progressShown_ = true;
}

void RecordReport::summary(const StreamRecorder& recorder, const std::string& why) {
  line("info", "recorded " + fixed(static_cast<double>(recorder.durationMicros()) / 1e6, 3) + " s, " +
                   std::to_string(recorder.frames()) + " frames, " + megabytes(recorder.bytesWritten()) + " into " +
                   recorder.path().string() + " (" + why + ")");
}

} // namespace vemra::record
