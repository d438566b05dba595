#include "helper/fd_write.hpp"

#include <cerrno>
#include <poll.h>
#include <unistd.h>

namespace vemra {
namespace {

// Returns once the descriptor can take bytes or has failed; the write that
// follows tells which.
void waitUntilWritable(int fd) {
  pollfd entry{.fd = fd, .events = POLLOUT, .revents = 0};
  while (::poll(&entry, 1, -1) < 0 && errno == EINTR) {
  }
}

} // namespace

bool writeAll(int fd, const std::uint8_t* bytes, std::size_t count) {
  while (count > 0) {
    const ssize_t written = ::write(fd, bytes, count);
    if (written < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        waitUntilWritable(fd);
        continue;
      }
      return false;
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
