/*
 * Starts real programs through startChild and checks from outside which descriptors a child holds,
 * how a failed start is reported, and that a child tied to its parent dies with it. Pipes carry
 * the evidence back to the test, and /proc shows the state of a process the test cannot wait for.
 * The last test forks a parent in between, since that parent has to be killed while the test
 * itself lives on.
 */
#include "platform/child_process.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace vemra::platform {
namespace {

using namespace std::chrono_literals;

// The process's state letter from /proc ('R', 'S', 'T', 'Z'...), or 0 once
// it is gone.
char processState(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // The command name stands in parentheses and may hold a ')' itself, so the last one ends it and
  // the state follows after one space: in "12 (a) b) S 1" that gives 'S'.
  const std::size_t close = text.rfind(')');
  return close == std::string::npos || close + 2 >= text.size() ? 0 : text[close + 2];
}

bool eventually(const auto& condition, std::chrono::milliseconds limit) {
  for (const auto deadline = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < deadline;) {
    if (condition()) return true;
    std::this_thread::sleep_for(10ms);
  }
  // One more look after the deadline, for a condition that came true during the last sleep.
  return condition();
}

TEST(ChildProcess, AChildThatEndsWithItsParentGetsItsDescriptorsAndRuns) {
  int out[2];
  ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
  const int input = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  const pid_t pid = startChild({"/bin/sh", "-c", "echo hello; ls /proc/self/fd | wc -l"},
                               {.input = input, .output = out[1], .endWithParent = true});
  ::close(out[1]);
  std::string text;
  char buffer[256];
  // read() gives 0 only when every write end is closed; with the test's own out[1] still open this
  // loop would never end.
  for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // Its three standard descriptors and the one ls opens to list them.
  EXPECT_EQ(text, "hello\n4\n");
  ::close(out[0]);
  ::close(input);
}

TEST(ChildProcess, AProgramThatCannotBeStartedIsReportedWithItsError) {
  for (const bool endWithParent : {false, true}) {
    try {
      startChild({"/nonexistent/program"}, {.input = STDIN_FILENO, .output = STDOUT_FILENO,
                                            .endWithParent = endWithParent});
      ADD_FAILURE() << "started";
    } catch (const std::system_error& error) {
      EXPECT_EQ(error.code().value(), ENOENT) << endWithParent;
    }
  }
}

// SIGKILL of the parent ends the child, even a stopped one that could not
// notice anything itself.
TEST(ChildProcess, AChildStartedToEndWithItsParentIsKilledWhenTheParentIsEvenWhileStopped) {
  int report[2];
  ASSERT_EQ(::pipe2(report, O_CLOEXEC), 0);
  const pid_t parent = ::fork();
  ASSERT_GE(parent, 0);
  // The forked copy must not run on into the test runner, so it stays in pause() until it is
  // killed.
  if (parent == 0) {
    const int null = ::open("/dev/null", O_RDWR);
    const pid_t child = startChild({"/bin/sleep", "60"}, {.input = null, .output = null, .endWithParent = true});
    ::kill(child, SIGSTOP);
    (void)!::write(report[1], &child, sizeof child);
    while (true) ::pause();
  }
  ::close(report[1]);
  pid_t child = 0;
  ASSERT_EQ(::read(report[0], &child, sizeof child), static_cast<ssize_t>(sizeof child));
  ::close(report[0]);
  // The parent may only be killed once the child has really stopped, or the stopped case would not
  // be covered.
  EXPECT_TRUE(eventually([&] { return processState(child) == 'T'; }, 2000ms));
  ::kill(parent, SIGKILL);
  ::waitpid(parent, nullptr, 0);
  // Whichever process adopts the orphan reaps it in its own time, so a zombie counts as ended too.
  EXPECT_TRUE(eventually([&] { const char state = processState(child); return state == 0 || state == 'Z'; }, 3000ms))
      << "state " << processState(child);
  ::kill(child, SIGKILL); // should the test fail: leave nothing behind
}

} // namespace
} // namespace vemra::platform
