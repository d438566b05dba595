#include "helper/input_line_reader.hpp"

#include "core/input_command.hpp"

#include <cerrno>
#include <poll.h>
#include <unistd.h>

namespace vemra {

std::optional<std::string> InputLineReader::next() {
  while (true) {
    if (auto line = takeLine()) return line;
    if (ended_) return std::nullopt;
    ended_ = !readMore();
  }
}

// The next whole line in the buffer, past any overlong ones; at the end of
// input the half line it ended with.
std::optional<std::string> InputLineReader::takeLine() {
  while (true) {
    const std::size_t lineFeed = buffer_.find('\n', scanned_);
    std::size_t end = buffer_.size(); // of the line's bytes
    std::size_t next = buffer_.size();
    if (lineFeed != std::string::npos) {
      end = lineFeed > start_ && buffer_[lineFeed - 1] == '\r' ? lineFeed - 1 : lineFeed;
      next = lineFeed + 1;
    } else if (!ended_ || (start_ == buffer_.size() && skipped_ == 0)) { // more to come, or nothing left
      scanned_ = buffer_.size();
      dropOverlongStart();
      return std::nullopt;
    }
    const std::size_t begin = start_;
    const std::uint64_t length = skipped_ + (end - begin);
    start_ = scanned_ = next;
    skipped_ = 0;
    if (length <= InputCommand::maxLineLength) return buffer_.substr(begin, end - begin);
    onOverlong_(length);
  }
}

// False at the end of input or when the descriptor fails.
bool InputLineReader::readMore() {
  char chunk[65536];
  while (true) {
    const ssize_t count = ::read(fd_, chunk, sizeof chunk);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && waitUntilReadable()) continue;
    if (count <= 0) return false;
    buffer_.erase(0, start_); // lines already taken
    scanned_ -= start_;
    start_ = 0;
    buffer_.append(chunk, static_cast<std::size_t>(count));
    return true;
  }
}

// A descriptor the other side made non-blocking has no input yet: waits for
// some as a blocking read would (the read that follows tells an end or a
// failure). False only when the wait itself fails.
bool InputLineReader::waitUntilReadable() const {
  pollfd entry{.fd = fd_, .events = POLLIN, .revents = 0};
  int ready;
  while ((ready = ::poll(&entry, 1, -1)) < 0 && errno == EINTR) {}
  return ready > 0;
}

// Drops what the buffer holds of a line under way once that is over the
// limit, so memory stays bounded. A last carriage return stays: the line
// feed of the next read may make it the line's end, which the limit leaves out.
void InputLineReader::dropOverlongStart() {
  const std::size_t kept = buffer_.ends_with('\r') ? 1 : 0;
  const std::size_t dropped = buffer_.size() - start_ - kept;
  if (skipped_ + dropped <= InputCommand::maxLineLength) return;
  skipped_ += dropped;
  buffer_.erase(0, buffer_.size() - kept);
  start_ = 0;
  scanned_ = buffer_.size();
}

} // namespace vemra
