#include "helper/fd_write.hpp"

#include <cerrno>
#include <optional>
#include <poll.h>
#include <unistd.h>

namespace vemra {
namespace {

using Deadline = std::optional<std::chrono::steady_clock::time_point>;

// Returns once the descriptor can take bytes or has failed (the write that
// follows tells which); false when the deadline came first.
bool waitUntilWritable(int fd, Deadline deadline) {
  pollfd entry{.fd = fd, .events = POLLOUT, .revents = 0};
  for (;;) {
    int timeout = -1;
    if (deadline) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      timeout = static_cast<int>(left.count());
    }
    const int ready = ::poll(&entry, 1, timeout);
    if (ready > 0) return true;
    if (ready < 0 && errno != EINTR) return true;
  }
}

bool writeUntil(int fd, const std::uint8_t* bytes, std::size_t count, Deadline deadline) {
  while (count > 0) {
    const ssize_t written = ::write(fd, bytes, count);
    if (written < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        if (waitUntilWritable(fd, deadline)) continue;
        errno = ETIMEDOUT;
      }
      return false;
    }
    bytes += written;
    count -= static_cast<std::size_t>(written);
  }
  return true;
}

} // namespace

bool writeAll(int fd, const std::uint8_t* bytes, std::size_t count) { return writeUntil(fd, bytes, count, {}); }

bool writeAll(int fd, const char* text, std::size_t count) {
  return writeAll(fd, reinterpret_cast<const std::uint8_t*>(text), count);
}

bool writeAllBefore(int fd, const char* text, std::size_t count, std::chrono::steady_clock::time_point deadline) {
  return writeUntil(fd, reinterpret_cast<const std::uint8_t*>(text), count, deadline);
}

} // namespace vemra
