/*
 * Checks that makePipe gives a read end and a write end, in that order, both marked close-on-exec,
 * and that bytes written come out unchanged.
 */
#include "os/pipe.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

namespace vemra::os {
namespace {

TEST(PipeTest, CarriesBytesAndNeitherEndOutlivesAnExec) {
  int fds[2];
  ASSERT_EQ(makePipe(fds), 0);
  for (const int fd : fds) EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0) << fd;
  ASSERT_EQ(::write(fds[1], "ab", 2), 2);
  char read[2] = {};
  EXPECT_EQ(::read(fds[0], read, sizeof read), 2);
  EXPECT_EQ(std::string(read, 2), "ab");
  ::close(fds[0]);
  ::close(fds[1]);
}

} // namespace
} // namespace vemra::os
