#include "core/graphemes.hpp"

#include <utf8proc.h>

namespace vemra::Graphemes {

namespace {

struct Scalar {
  utf8proc_int32_t codePoint;
  std::size_t length; // 0 when the bytes at the offset are not well-formed UTF-8
};

Scalar decode(std::string_view text, std::size_t offset) {
  utf8proc_int32_t codePoint = 0;
  const auto length = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data() + offset),
                                       static_cast<utf8proc_ssize_t>(text.size() - offset), &codePoint);
  return {codePoint, length > 0 ? static_cast<std::size_t>(length) : 0};
}

bool isAscii(char byte) { return static_cast<unsigned char>(byte) < 0x80; }

} // namespace

std::size_t characterEnd(std::string_view text, std::size_t offset) {
  // Between two ASCII characters UAX #29 breaks everywhere except inside CR LF,
  // which keeps plain text off the table lookups.
  const std::size_t next = offset + 1;
  if (isAscii(text[offset]) &&
      (next == text.size() || (isAscii(text[next]) && !(text[offset] == '\r' && text[next] == '\n')))) {
    return next;
  }

  Scalar previous = decode(text, offset);
  if (previous.length == 0) {
    return next;
  }
  // State 0 starts a cluster; the library keeps what GB11-GB13 need in it.
  utf8proc_int32_t state = 0;
  std::size_t end = offset + previous.length;
  while (end < text.size()) {
    const Scalar current = decode(text, end);
    if (current.length == 0 || utf8proc_grapheme_break_stateful(previous.codePoint, current.codePoint, &state)) {
      break;
    }
    end += current.length;
    previous = current;
  }
  return end;
}

std::size_t prefixLength(std::string_view text, std::size_t count) {
  std::size_t end = 0;
  for (; count > 0 && end < text.size(); --count) {
    end = characterEnd(text, end);
  }
  return end;
}

} // namespace vemra::Graphemes
