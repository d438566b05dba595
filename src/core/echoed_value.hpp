#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vemra {

// Echoed values are cut to about this many bytes.
inline constexpr std::size_t maxEchoedBytes = 256;

// A value from outside (an input line, the command line, the simulator, a
// library's error text) as it may appear inside a log line or an event's
// message, so that the message stays one line that no value can break or
// forge. Control characters and the Unicode line and paragraph separators
// are written as escapes ("\n", "\r", "\t", "\u001b", "\u2028"), bytes that
// are not UTF-8 as "\xff", and a value whose echo would pass maxEchoedBytes
// is cut before that point, never inside a character or an escape, and
// marked "… (<n> bytes in all)". Ordinary text, backslashes included,
// passes unchanged.
std::string echoedValue(std::string_view value);

} // namespace vemra
