#include "os/child_process.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <vector>
#include <unistd.h>

namespace vemra::os {
namespace {

using namespace std::chrono_literals;

// The process's state letter from /proc ('R', 'S', 'T', 'Z'...), or 0 once
// it is gone.
char processState(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const std::size_t close = text.rfind(')');
  return close == std::string::npos || close + 2 >= text.size() ? 0 : text[close + 2];
}

bool eventually(const auto& condition, std::chrono::milliseconds limit) {
  for (const auto deadline = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < deadline;) {
    if (condition()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return condition();
}

std::string readAll(int fd) {
  std::string text;
  char buffer[256];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
  return text;
}

// Runs `argv` to its end with a pipe as its standard output, and returns
// what it wrote there; its exit status must be 0.
std::string outputOf(const std::vector<std::string>& argv, ChildSetup setup) {
  int out[2];
  EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
  setup.descriptors.at(1) = out[1];
  const pid_t pid = startChild(argv, setup);
  ::close(out[1]);
  const std::string text = readAll(out[0]);
  ::close(out[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << argv.back();
  return text;
}

TEST(ChildProcess, AChildThatEndsWithItsParentGetsItsDescriptorsAndRuns) {
  const int input = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  const std::string text = outputOf({"/bin/sh", "-c", "echo hello; ls /proc/self/fd | wc -l"},
                                    {.descriptors = {input, noDescriptor, STDERR_FILENO}, .endWithParent = true});
  // Its three standard descriptors and the one ls opens to list them.
  EXPECT_EQ(text, "hello\n4\n");
  ::close(input);
}

// Each descriptor goes to its own number, even one of ours that sits where
// another goes (here two swap places); noDescriptor leaves its number closed.
TEST(ChildProcess, TheChildGetsEachDescriptorAtItsNumberAndNoOther) {
  int first[2], second[2];
  ASSERT_EQ(::pipe2(first, O_CLOEXEC), 0);
  ASSERT_EQ(::pipe2(second, O_CLOEXEC), 0);
  const int a = first[1], b = second[1];
  std::vector<int> descriptors(static_cast<std::size_t>(std::max(a, b)) + 1, noDescriptor);
  descriptors[0] = STDIN_FILENO;
  descriptors[2] = STDERR_FILENO;
  descriptors[static_cast<std::size_t>(a)] = b;
  descriptors[static_cast<std::size_t>(b)] = a;
  const std::string script = R"(echo "to $1" >&"$1"; echo "to $2" >&"$2"; ls /proc/self/fd | wc -l)";
  const std::string count = outputOf({"/bin/sh", "-c", script, "sh", std::to_string(a), std::to_string(b)},
                                     {.descriptors = descriptors});
  ::close(a);
  ::close(b);
  EXPECT_EQ(readAll(second[0]), "to " + std::to_string(a) + "\n");
  EXPECT_EQ(readAll(first[0]), "to " + std::to_string(b) + "\n");
  // 0, 1, 2, the two pipes, and the one ls opens.
  EXPECT_EQ(count, "6\n");
  ::close(first[0]);
  ::close(second[0]);
}

// What the starter ignores or blocks (as the helper and the viewer do with
// SIGPIPE and their ending signals), the child gets back as a fresh process has it.
TEST(ChildProcess, TheChildStartsWithNoSignalIgnoredOrBlocked) {
  struct sigaction ignore {}, pipeBefore {}, userBefore {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, &pipeBefore);
  ::sigaction(SIGUSR2, &ignore, &userBefore);
  sigset_t blocked, maskBefore;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGTERM);
  ::pthread_sigmask(SIG_BLOCK, &blocked, &maskBefore);
  for (const bool endWithParent : {false, true}) {
    EXPECT_EQ(outputOf({"/bin/grep", "-E", "^Sig(Blk|Ign)", "/proc/self/status"}, {.endWithParent = endWithParent}),
              "SigBlk:\t0000000000000000\nSigIgn:\t0000000000000000\n")
        << endWithParent;
  }
  ::pthread_sigmask(SIG_SETMASK, &maskBefore, nullptr);
  ::sigaction(SIGPIPE, &pipeBefore, nullptr);
  ::sigaction(SIGUSR2, &userBefore, nullptr);
}

// As a parent starts a program that must take a signal sent at once: those
// signals blocked, whatever the starter blocks itself.
TEST(ChildProcess, TheChildStartsWithTheSignalsItIsToHoldBlocked) {
  EXPECT_EQ(outputOf({"/bin/grep", "^SigBlk", "/proc/self/status"}, {.heldSignals = {SIGINT, SIGTERM}}),
            "SigBlk:\t0000000000004002\n");
}

TEST(ChildProcess, ANewSessionIsLedByTheChild) {
  for (const bool newSession : {false, true}) {
    // The session id, the sixth field of /proc/self/stat (which a `read` of the shell's own reads).
    const std::string session =
        outputOf({"/bin/sh", "-c", R"(read -r pid name state parent group session rest </proc/self/stat; echo "$pid $session")"},
                 {.newSession = newSession});
    const std::string pid = session.substr(0, session.find(' '));
    const std::string expected = newSession ? pid : std::to_string(::getsid(0));
    EXPECT_EQ(session, pid + " " + expected + "\n") << newSession;
  }
}

TEST(ChildProcess, AProgramThatCannotBeStartedIsReportedWithItsError) {
  for (const bool endWithParent : {false, true}) {
    try {
      startChild({"/nonexistent/program"}, {.endWithParent = endWithParent});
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
  if (parent == 0) {
    const int null = ::open("/dev/null", O_RDWR);
    const pid_t child = startChild({"/bin/sleep", "60"}, {.descriptors = {null, null, STDERR_FILENO}, .endWithParent = true});
    ::kill(child, SIGSTOP);
    (void)!::write(report[1], &child, sizeof child);
    while (true) ::pause();
  }
  ::close(report[1]);
  pid_t child = 0;
  ASSERT_EQ(::read(report[0], &child, sizeof child), static_cast<ssize_t>(sizeof child));
  ::close(report[0]);
  EXPECT_TRUE(eventually([&] { return processState(child) == 'T'; }, 2000ms));
  ::kill(parent, SIGKILL);
  ::waitpid(parent, nullptr, 0);
  EXPECT_TRUE(eventually([&] { const char state = processState(child); return state == 0 || state == 'Z'; }, 3000ms))
      << "state " << processState(child);
  ::kill(child, SIGKILL); // should the test fail: leave nothing behind
}

} // namespace
} // namespace vemra::os
