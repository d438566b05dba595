#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vemra::record {

// The recorder's command line: a live simulator (udid) or a stream the
// helper wrote (from: a file, or "-" for standard input).
struct RecordOptions {
  std::optional<std::string> udid;
  std::optional<std::string> from;
  std::string output;
  std::optional<std::chrono::microseconds> duration;
  std::optional<std::int64_t> fps;
  std::optional<std::int64_t> maxSide;
  bool help = false;

  // Takes the process arguments without the program path; throws
  // viewer::OptionsError.
  static RecordOptions parse(const std::vector<std::string>& arguments);

  // The helper's arguments after its path.
  std::vector<std::string> helperArguments() const;
};

inline constexpr const char* recordUsage =
    "usage: vemra-sim-record --udid <UDID> --output <file.mp4> [--duration <s>] [--fps <N>] [--max-side <px>]\n"
    "       vemra-sim-record --from <stream file or -> --output <file.mp4>\n"
    "Records the booted simulator <UDID> (through vemra-sim-helper stream), or a stream the helper\n"
    "wrote, into a fragmented MP4 file, without encoding it again.\n"
    "  --output      the MP4 file to write (one there is replaced at the first picture)\n"
    "  --duration    stop after this many seconds of recording (default: until SIGINT or SIGTERM,\n"
    "                the simulator shutting down, or the stream's end)\n"
    "  --fps         frames per second, passed to the helper\n"
    "  --max-side    longest side of the picture in pixels at most, passed to the helper\n"
    "  --from        read the stream from this file, or from standard input with -\n";

} // namespace vemra::record
