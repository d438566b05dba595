/*
 * Opens first and checks the type through the descriptor, so the file checked is the one read even
 * if the path changes meanwhile.
 */
#include "os/regular_file.hpp"

#include <cerrno>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace vemra::os {

bool isRegularFile(int fd) {
  struct stat status {};
  // A failed fstat counts as not regular.
  return ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
}

int openRegularFile(const std::filesystem::path& path) {
  // Without O_NONBLOCK, opening a FIFO would wait for a writer.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), "cannot open " + path.string());
  if (!isRegularFile(fd)) {
    ::close(fd);
    throw std::runtime_error(path.string() + " is not a regular file");
  }
  return fd;
}

} // namespace vemra::os
