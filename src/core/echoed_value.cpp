/*
 * Walks a value one UTF-8 character at a time and builds a copy fit for a single log line. Each
 * turn measures the character at the current offset, turns it into the piece that stands for it,
 * and checks the size limit before adding that piece. A measured length of 0 marks a stray byte.
 */
#include "core/echoed_value.hpp"

#include <utf8proc.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>

namespace vemra {
namespace {

// The length of the well-formed UTF-8 character at the start of `text`, or 0.
std::size_t characterLength(std::string_view text) {
  utf8proc_int32_t codePoint = 0;
  const utf8proc_ssize_t length = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data()),
                                                   static_cast<utf8proc_ssize_t>(text.size()), &codePoint);
  return length > 0 ? static_cast<std::size_t>(length) : 0;
}

std::string escape(const char* format, unsigned value) {
  // The longest escape used here, a backslash, u and four digits, takes 6 characters plus the
  // terminator.
  char text[8];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// How one character (or one stray byte) is echoed.
std::string echoOf(std::string_view character, bool wellFormed) {
  if (!wellFormed) return escape("\\x%02x", static_cast<std::uint8_t>(character[0]));
  if (character.size() == 1) {
    const auto c = static_cast<std::uint8_t>(character[0]);
    if (c == '\n') return "\\n";
    if (c == '\r') return "\\r";
    if (c == '\t') return "\\t";
    if (c < 0x20 || c == 0x7F) return escape("\\u%04x", c);
  } else if (character.size() == 2 && static_cast<std::uint8_t>(character[0]) == 0xC2 &&
             static_cast<std::uint8_t>(character[1]) < 0xA0) {
    // For C2 85 the second byte equals the code point, U+0085, so it is printed without decoding.
    return escape("\\u%04x", static_cast<std::uint8_t>(character[1])); // C1 controls, U+0080...U+009F
  } else if (character == "\u2028" || character == "\u2029") {
    return character == "\u2028" ? "\\u2028" : "\\u2029";
  }
  return std::string(character);
}

} // namespace

std::string echoedValue(std::string_view value) {
  std::string echo;
  for (std::size_t at = 0; at < value.size();) {
    const std::size_t length = characterLength(value.substr(at));
    const std::size_t step = std::max<std::size_t>(length, 1); // a stray byte is echoed alone
    const std::string piece = echoOf(value.substr(at, step), length != 0);
    // With 254 bytes echoed, a six-byte escape would make 260, so the echo ends at 254. The marker
    // itself is not counted.
    if (echo.size() + piece.size() > maxEchoedBytes) {
      return echo + "\u2026 (" + std::to_string(value.size()) + " bytes in all)";
    }
    echo += piece;
    at += step;
  }
  return echo;
}

} // namespace vemra
