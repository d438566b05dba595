/*
 * Strips white space by matching each end of a line against a table of UTF-8 separators. The two
 * helpers return the byte length of the separator they find, or zero, and that zero stops the
 * trimming loops.
 */
#include "core/input_line.hpp"

#include <array>

namespace vemra {
namespace {

// Tab and the space separators (Unicode category Zs), in UTF-8.
constexpr std::array<std::string_view, 18> horizontalWhitespace{
    "\t",           " ",
    "\xC2\xA0",     "\xE1\x9A\x80",
    "\xE2\x80\x80", "\xE2\x80\x81",
    "\xE2\x80\x82", "\xE2\x80\x83",
    "\xE2\x80\x84", "\xE2\x80\x85",
    "\xE2\x80\x86", "\xE2\x80\x87",
    "\xE2\x80\x88", "\xE2\x80\x89",
    "\xE2\x80\x8A", "\xE2\x80\xAF",
    "\xE2\x81\x9F", "\xE3\x80\x80",
};

std::size_t leadingSpace(std::string_view text) {
  for (std::string_view space : horizontalWhitespace) {
    if (text.starts_with(space)) return space.size();
  }
  return 0;
}

std::size_t trailingSpace(std::string_view text) {
  for (std::string_view space : horizontalWhitespace) {
    if (text.ends_with(space)) return space.size();
  }
  return 0;
}

} // namespace

// The result views the caller's bytes, so it lives no longer than they do. An empty line stops
// both loops because no table entry is empty.
std::string_view trimHorizontalWhitespace(std::string_view line) {
  while (const std::size_t size = leadingSpace(line)) line.remove_prefix(size);
  while (const std::size_t size = trailingSpace(line)) line.remove_suffix(size);
  return line;
}

} // namespace vemra
