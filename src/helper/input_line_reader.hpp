#pragma once

#include "core/input_line.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vemra {

// The lines of a file descriptor, read with blocking reads; a descriptor
// that is non-blocking is waited on in the same way. A line ends with
// a line feed or a carriage return and a line feed (neither is returned nor
// counted); a last line without either still counts. A line longer than
// InputCommand::maxLineLength is no command: it is skipped as it streams
// past, whatever its length and however reads split it, and only its length
// is reported, so memory stays bounded.
class InputLineReader {
public:
  // `onOverlong` gets the length in bytes of each skipped line.
  InputLineReader(int fd, std::function<void(std::uint64_t length)> onOverlong)
      : fd_(fd), onOverlong_(std::move(onOverlong)) {}

  // Absent at end of input, or when the descriptor fails.
  std::optional<std::string> next();

private:
  std::optional<std::string> takeLine();
  bool readMore();
  bool waitUntilReadable() const;
  void dropOverlongStart();

  const int fd_;
  const std::function<void(std::uint64_t)> onOverlong_;
  std::string buffer_;
  std::size_t start_ = 0;     // where the next line begins in buffer_
  std::size_t scanned_ = 0;   // buffer_ holds no line feed between start_ and here
  std::uint64_t skipped_ = 0; // bytes of the overlong line under way already dropped
  bool ended_ = false;
};

} // namespace vemra
