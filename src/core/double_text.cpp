/*
 * Formats a double in a stack buffer with std::to_chars, independent of locale.
 */
#include "core/double_text.hpp"

#include <array>
#include <charconv>

namespace vemra {

std::string doubleText(double value) {
  std::array<char, 32> text{}; // the longest, "-2.2250738585072014e-308", takes 24
  const auto result = std::to_chars(text.data(), text.data() + text.size(), value);
  // to_chars writes no terminator; result.ptr marks the end.
  return {text.data(), result.ptr};
}

} // namespace vemra
