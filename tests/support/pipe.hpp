#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace vemra::test {

// A pipe standing in for standard output; the test owns both ends.
struct Pipe {
  int read = -1;
  int write = -1;
  explicit Pipe(int capacity = 0, bool nonBlockingWrite = false) {
    int fds[2];
    EXPECT_EQ(pipe2(fds, O_CLOEXEC), 0);
    read = fds[0];
    write = fds[1];
    if (capacity > 0) {
      EXPECT_GE(fcntl(write, F_SETPIPE_SZ, capacity), capacity);
    }
    if (nonBlockingWrite) fcntl(write, F_SETFL, fcntl(write, F_GETFL) | O_NONBLOCK);
  }
  ~Pipe() {
    closeRead();
    closeWrite();
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;

  void closeRead() { closeEnd(read); }
  void closeWrite() { closeEnd(write); }

  // Whatever waits in the pipe now, without waiting for more.
  std::string available() {
    fcntl(read, F_SETFL, fcntl(read, F_GETFL) | O_NONBLOCK);
    std::string text;
    char buffer[65536];
    for (ssize_t n; (n = ::read(read, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
    return text;
  }

private:
  static void closeEnd(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
  }
};

} // namespace vemra::test
