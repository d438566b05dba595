/*
 * Writes a JSON value as compact text by appending to one byte buffer that all helpers share. The
 * visitor in appendTo picks the form for the held alternative and calls appendTo again for nested
 * values, in the order the containers yield them. A non-finite number makes its call return false,
 * which every enclosing array and object passes up until serialize drops the partial text.
 */
#include "core/json_value.hpp"

#include <utf8proc.h>

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>

namespace vemra {
namespace {

// Grows then copies rather than vector::insert, which trips a false
// -Wstringop-overflow in GCC 12 once inlined here.
void appendRaw(Bytes& text, const char* bytes, std::size_t count) {
  // The old size is taken before resize, as it marks where the new bytes go. The source must not
  // lie inside the buffer, since resize may move it.
  const auto at = text.size();
  text.resize(at + count);
  std::memcpy(text.data() + at, bytes, count);
}

void appendAscii(Bytes& text, std::string_view ascii) { appendRaw(text, ascii.data(), ascii.size()); }

void appendInteger(Bytes& text, std::int64_t value) {
  // The longest value, the smallest 64-bit integer, takes 19 digits and a sign, so the conversion
  // always fits.
  std::array<char, 24> digits;
  const auto end = std::to_chars(digits.begin(), digits.end(), value).ptr;
  appendAscii(text, {digits.begin(), end});
}

// Integral values keep the integer form (390, never 390.0 or 3.9e2); others
// take the shortest digits that read back as the same double.
bool appendDouble(Bytes& text, double value) {
  if (!std::isfinite(value)) {
    return false;
  }
  // Fixed notation of the largest double needs 309 digits and a sign.
  std::array<char, 328> digits;
  // Left to itself, to_chars picks the shorter notation and would write 1e21 as 1e+21; the fixed
  // format spells out all 22 digits.
  const auto result = std::trunc(value) == value
                          ? std::to_chars(digits.begin(), digits.end(), value, std::chars_format::fixed)
                          : std::to_chars(digits.begin(), digits.end(), value);
  appendAscii(text, {digits.begin(), result.ptr});
  return true;
}

void appendEscapedControl(Bytes& text, std::uint8_t byte) {
  static constexpr char hex[] = "0123456789abcdef";
  appendAscii(text, "\\u00");
  text.push_back(static_cast<std::uint8_t>(hex[byte >> 4]));
  text.push_back(static_cast<std::uint8_t>(hex[byte & 15]));
}

// Appends one UTF-8 sequence starting at `at` and returns its length, or
// writes U+FFFD for a byte that starts no valid sequence and returns 1.
std::size_t appendUtf8Sequence(Bytes& text, std::string_view string, std::size_t at) {
  utf8proc_int32_t codepoint;
  const auto* start = reinterpret_cast<const utf8proc_uint8_t*>(string.data() + at);
  const auto length = utf8proc_iterate(start, static_cast<utf8proc_ssize_t>(string.size() - at), &codepoint);
  // Skipping just one byte lets decoding resume at the next one, so the truncated pair E2 82
  // becomes two replacement characters.
  if (length <= 0) {
    appendAscii(text, "\xEF\xBF\xBD");
    return 1;
  }
  appendRaw(text, string.data() + at, static_cast<std::size_t>(length));
  return static_cast<std::size_t>(length);
}

void appendString(Bytes& text, std::string_view string) {
  text.push_back('"');
  for (std::size_t at = 0; at < string.size();) {
    const auto byte = static_cast<std::uint8_t>(string[at]);
    if (byte >= 0x80) {
      // The helper's return value already covers the whole sequence, so this path must bypass the
      // increment at the end of the loop.
      at += appendUtf8Sequence(text, string, at);
      continue;
    }
    switch (byte) {
    case '"': appendAscii(text, "\\\""); break;
    case '\\': appendAscii(text, "\\\\"); break;
    case '/': appendAscii(text, "\\/"); break;
    case '\b': appendAscii(text, "\\b"); break;
    case '\f': appendAscii(text, "\\f"); break;
    case '\n': appendAscii(text, "\\n"); break;
    case '\r': appendAscii(text, "\\r"); break;
    case '\t': appendAscii(text, "\\t"); break;
    default:
      if (byte < 0x20) {
        appendEscapedControl(text, byte);
      } else {
        text.push_back(byte);
      }
    }
    ++at;
  }
  text.push_back('"');
}

} // namespace

std::optional<Bytes> JsonValue::serialize() const {
  Bytes text;
  if (!appendTo(text)) {
    return std::nullopt;
  }
  return text;
}

// On false the buffer keeps what was written so far, so a caller must discard it.
bool JsonValue::appendTo(Bytes& text) const {
  struct Writer {
    Bytes& text;
    bool operator()(std::nullptr_t) const {
      appendAscii(text, "null");
      return true;
    }
    bool operator()(bool value) const {
      appendAscii(text, value ? "true" : "false");
      return true;
    }
    bool operator()(std::int64_t value) const {
      appendInteger(text, value);
      return true;
    }
    bool operator()(double value) const { return appendDouble(text, value); }
    bool operator()(const std::string& value) const {
      appendString(text, value);
      return true;
    }
    bool operator()(const Array& array) const {
      text.push_back('[');
      for (const auto& element : array) {
        // Comparing addresses spots the first element, as equal values may recur in the array.
        if (&element != &array.front()) {
          text.push_back(',');
        }
        if (!element.appendTo(text)) {
          return false;
        }
      }
      text.push_back(']');
      return true;
    }
    bool operator()(const Object& object) const {
      text.push_back('{');
      bool first = true;
      for (const auto& [key, member] : object) {
        if (!first) {
          text.push_back(',');
        }
        first = false;
        appendString(text, key);
        text.push_back(':');
        if (!member.appendTo(text)) {
          return false;
        }
      }
      text.push_back('}');
      return true;
    }
  };
  return std::visit(Writer{text}, value_);
}

} // namespace vemra
