#include "helper/fd_write.hpp"

#include <cerrno>
#include <unistd.h>

namespace vemra {

bool writeAll(int fd, const std::uint8_t* bytes, std::size_t count) {
  while (count > 0) {
    const ssize_t written = ::write(fd, bytes, count);
    if (written < 0) {
      if (errno == EINTR) continue;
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
