#include "os/child_process.hpp"
#include "os/exit_watch.hpp"
#include "os/pipe.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vemra::os {
namespace {

bool readable(int fd, int timeoutMillis) {
  pollfd ready{.fd = fd, .events = POLLIN, .revents = 0};
  return ::poll(&ready, 1, timeoutMillis) == 1 && (ready.revents & POLLIN);
}

TEST(ExitWatchTest, BecomesReadableOnlyOnceTheChildHasEnded) {
  int input[2];
  ASSERT_EQ(makePipe(input), 0);
  // The child ends when its input closes.
  const pid_t pid =
      startChild({"/bin/sh", "-c", "read line"}, {.descriptors = {input[0], noDescriptor, STDERR_FILENO}});
  ::close(input[0]);
  const int watch = watchExit(pid);
  ASSERT_GE(watch, 0) << errno;
  EXPECT_FALSE(readable(watch, 200));
  ::close(input[1]);
  EXPECT_TRUE(readable(watch, 30'000)); // a bound only against a hang
  int status = 0;
  EXPECT_EQ(::waitpid(pid, &status, 0), pid); // still ours to reap
  ::close(watch);
}

TEST(ExitWatchTest, FailsWithTheSystemsErrorForNoSuchProcess) {
  errno = 0;
  EXPECT_EQ(watchExit(0x3fffffff), -1); // beyond any process id the system gives
  EXPECT_EQ(errno, ESRCH);
}

} // namespace
} // namespace vemra::os
