#include "core/echoed_value.hpp"

#include <cstdint>
#include <cstdio>

namespace vemra {
namespace {

// The length of the well-formed UTF-8 character at the start of `text`, or 0.
std::size_t characterLength(std::string_view text) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
  const std::uint8_t lead = byte(0);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  std::uint8_t low = 0x80, high = 0xBF; // the range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;  // no overlong forms
    if (lead == 0xED) high = 0x9F; // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F; // nothing above U+10FFFF
  } else {
    return 0;
  }
  if (text.size() < length || byte(1) < low || byte(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
  }
  return length;
}

std::string escape(const char* format, unsigned value) {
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
    const std::string piece = echoOf(value.substr(at, length == 0 ? 1 : length), length != 0);
    if (echo.size() + piece.size() > maxEchoedBytes) {
      return echo + "\u2026 (" + std::to_string(value.size()) + " bytes in all)";
    }
    echo += piece;
    at += length == 0 ? 1 : length;
  }
  return echo;
}

} // namespace vemra
