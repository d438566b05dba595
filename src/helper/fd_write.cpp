#include "helper/fd_write.hpp"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <optional>
#include <poll.h>
#include <unistd.h>

namespace vemra {
namespace {

using Deadline = std::optional<std::chrono::steady_clock::time_point>;

// Returns once the descriptor can take bytes or has failed (the write that
// follows tells which); false when the deadline came first. A deadline that
// has passed still finds a descriptor that is ready at once.
bool waitUntilWritable(int fd, Deadline deadline) {
  pollfd entry{.fd = fd, .events = POLLOUT, .revents = 0};
  for (;;) {
    int timeout = -1;
    if (deadline) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
      timeout = static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
    }
    const int ready = ::poll(&entry, 1, timeout);
    if (ready > 0) return true;
    if (ready == 0) return false;
    if (errno != EINTR) return true;
  }
}

} // namespace

std::size_t writeSomeBefore(int fd, std::string_view text, std::chrono::steady_clock::time_point deadline) {
  std::size_t done = 0;
  while (done < text.size()) {
    if (!waitUntilWritable(fd, deadline)) {
      errno = ETIMEDOUT;
      break;
    }
    const ssize_t written = ::write(fd, text.data() + done, std::min<std::size_t>(text.size() - done, PIPE_BUF));
    if (written >= 0) {
      done += static_cast<std::size_t>(written);
    } else if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) {
      break;
    }
  }
  return done;
}

bool writeAll(int fd, const std::uint8_t* bytes, std::size_t count) {
  while (count > 0) {
    const ssize_t written = ::write(fd, bytes, count);
    if (written < 0) {
      if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) return false;
      if (errno != EINTR) waitUntilWritable(fd, std::nullopt);
      continue;
    }
    bytes += written;
    count -= static_cast<std::size_t>(written);
  }
  return true;
}

bool writeAll(int fd, const char* text, std::size_t count) {
  return writeAll(fd, reinterpret_cast<const std::uint8_t*>(text), count);
}

} // namespace vemra
