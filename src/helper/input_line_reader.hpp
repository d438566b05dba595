#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vemra {

// The lines of a file descriptor, read with blocking reads. A line ends with
// a line feed or a carriage return and a line feed (neither is returned); a
// last line without either still counts.
class InputLineReader {
public:
  explicit InputLineReader(int fd) : fd_(fd) {}

  // Absent at end of input, or when the descriptor fails.
  std::optional<std::string> next();

private:
  std::optional<std::string> takeLine();

  const int fd_;
  std::string buffer_;
  std::size_t start_ = 0;   // where the next line begins in buffer_
  std::size_t scanned_ = 0; // buffer_ holds no line feed between start_ and here
  bool ended_ = false;
};

// Without leading and trailing horizontal white space: spaces, tabs and the
// other Unicode space separators, but no line breaks.
std::string_view trimHorizontalWhitespace(std::string_view line);

} // namespace vemra
