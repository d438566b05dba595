/*
 * Keeps the helper's version and command-line help as compile-time text, inline so that all
 * including files share one object of each.
 */
#pragma once

#include <string_view>

namespace vemra {

inline constexpr std::string_view helperVersion = "1.0.0";

// Adjacent literals join into one string, which ends without a newline.
inline constexpr std::string_view usage =
    "vemra-sim-helper stream --udid <UDID> [--fps <N>] [--max-side <px>]\n"
    "    Framed H.264 stream on stdout; JSON input lines on stdin. Ends on stdin EOF or SIGTERM.\n"
    "vemra-sim-helper screenshot --udid <UDID> [--orientation <portrait|landscape-left|...>]\n"
    "    One PNG of the screen on stdout.\n"
    "vemra-sim-helper probe [--udid <UDID>]\n"
    "    JSON describing what works on this Mac.\n"
    "vemra-sim-helper list\n"
    "    JSON listing every simulator of the device set.";

} // namespace vemra
