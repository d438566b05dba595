#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace vemra::viewer {

// A command line the viewer cannot run with; what() is the message shown.
class OptionsError : public std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The value of option --`name` as a whole number from 1 to `most`; throws
// OptionsError.
std::int64_t wholeNumber(const std::string& name, const std::string& value, std::int64_t most);

// Walks a command line of flags and "--name value" pairs: `flag(token)` says
// whether it took the token as a flag; every other token must be --name with
// a value after it, which `option(name, value)` takes, or says false for a
// name it does not know. Throws OptionsError.
void readOptions(const std::vector<std::string>& arguments, const std::function<bool(const std::string&)>& flag,
                 const std::function<bool(const std::string& name, const std::string& value)>& option);

// The viewer's command line.
struct ViewerOptions {
  std::string udid; // empty: every simulator, the page lists them
  std::string address = "127.0.0.1";
  std::uint16_t port = 0; // 0: any free port
  std::optional<std::int64_t> fps;
  std::optional<std::int64_t> maxSide;
  std::optional<std::string> timingLog;
  // Streams open at once, over all pages, each with its own helper; more
  // are refused (503).
  std::int64_t maxPages = 4;
  // HTTPS and WSS with this certificate (chain, PEM) and its private key
  // (PEM); required beyond loopback unless insecureHttp.
  std::optional<std::string> tlsCert;
  std::optional<std::string> tlsKey;
  bool insecureHttp = false;
  // Where the page's recordings go, and how large one may grow.
  std::string recordDir = defaultRecordDir();
  std::uint64_t recordLimit = std::uint64_t{2} << 30;
  bool help = false;

  // Takes the process arguments without the program path; throws OptionsError.
  static ViewerOptions parse(const std::vector<std::string>& arguments);

  bool secure() const { return tlsCert.has_value(); }
  // Whether `address` is reachable from this machine only.
  static bool isLoopback(const std::string& address);
  // A folder under the user's cache ($XDG_CACHE_HOME, else ~/.cache).
  static std::string defaultRecordDir();

  // The helper's arguments after its path but --max-side, and but --udid
  // when the viewer has none: fixed, whatever a page sends.
  std::vector<std::string> helperArguments() const;
};

inline constexpr const char* viewerUsage =
    "usage: vemra-sim-viewer [--udid <UDID>] [--address <IP>] [--port <N>] [--fps <N>] [--max-side <px>]\n"
    "                        [--max-pages <N>] [--timing-log <file>]\n"
    "                        [--tls-cert <file> --tls-key <file> | --insecure-http]\n"
    "                        [--record-dir <folder>] [--record-limit <bytes>]\n"
    "Serves a page at http://<address>:<port>/ (https:// with --tls-cert) that lists the simulators\n"
    "and shows and drives the booted ones, several at once; with --udid, that one only.\n"
    "  --address     the address to listen on (default 127.0.0.1, this machine only); an address\n"
    "                beyond loopback needs --tls-cert and --tls-key, or --insecure-http\n"
    "  --port        the port to listen on (default: any free port)\n"
    "  --fps         frames per second, passed to the helper\n"
    "  --max-side    longest side of the picture in pixels at most; a page gets the size it shows\n"
    "  --max-pages   screens open at once over all pages, each with a helper of its own (default 4);\n"
    "                more are refused\n"
    "  --tls-cert    serve HTTPS and WSS with this certificate chain (PEM)\n"
    "  --tls-key     the certificate's private key (PEM)\n"
    "  --insecure-http  serve plain HTTP beyond loopback: anyone on the path can read the token\n"
    "  --timing-log  write when each video frame was read from the helper and sent to its page\n"
    "  --record-dir  where the page's Record button writes its MP4 files (default\n"
    "                ~/.cache/vemra-sim-viewer/recordings)\n"
    "  --record-limit  the largest recording in bytes, K, M or G (binary) after the number\n"
    "                (default 2G); at it the recording stops\n"
    "The page's address, with its access token, is printed on standard output.\n";

} // namespace vemra::viewer
