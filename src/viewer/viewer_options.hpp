#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace vemra::viewer {

// A command line the viewer cannot run with; what() is the message shown.
class OptionsError : public std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The viewer's command line.
struct ViewerOptions {
  std::string udid;
  std::string address = "127.0.0.1";
  std::uint16_t port = 0; // 0: any free port
  std::optional<std::int64_t> fps;
  std::optional<std::int64_t> maxSide;
  std::optional<std::string> timingLog;
  // Pages open at once, each with its own helper; more are refused (503).
  std::int64_t maxPages = 4;
  bool help = false;

  // Takes the process arguments without the program path; throws OptionsError.
  static ViewerOptions parse(const std::vector<std::string>& arguments);

  // The helper's arguments after its path but --max-side: fixed, whatever a
  // page sends.
  std::vector<std::string> helperArguments() const;
};

inline constexpr const char* viewerUsage =
    "usage: vemra-sim-viewer --udid <UDID> [--address <IP>] [--port <N>] [--fps <N>] [--max-side <px>]\n"
    "                        [--max-pages <N>] [--timing-log <file>]\n"
    "Serves a page at http://<address>:<port>/ that shows and drives the booted simulator <UDID>.\n"
    "  --address     the address to listen on (default 127.0.0.1, this machine only)\n"
    "  --port        the port to listen on (default: any free port)\n"
    "  --fps         frames per second, passed to the helper\n"
    "  --max-side    longest side of the picture in pixels at most; a page gets the size it shows\n"
    "  --max-pages   pages open at once, each with a helper of its own (default 4); more are refused\n"
    "  --timing-log  write when each video frame was read from the helper and sent to its page\n"
    "The page's address, with its access token, is printed on standard output.\n";

} // namespace vemra::viewer
