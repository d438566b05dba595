#include "viewer/helper_child.hpp"

#include "support/descriptor_limit.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <cstddef>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <iterator>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>

extern char** environ;

namespace vemra::viewer {
namespace {

// From here on a kill() aimed at a process group or at every process ends
// this process with SIGSYS instead of being sent: such a fault then fails
// the test rather than ending the test runner and all else the user runs.
void forbidGroupSignals() {
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_kill, 0, 4),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0])), // the pid's 32 bits (little-endian)
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 0, 1, 0),
      BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, 0x80000000, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  const sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0) {
    std::perror("cannot forbid group signals");
    ::_exit(2);
  }
}

std::size_t openDescriptors() {
  return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"), {}));
}

// Runs in a process of its own (below): what went wrong, or nothing.
std::string startWithoutRoomForThePipes() {
  char sleepProgram[] = "sleep", seconds[] = "30";
  char* sleepArguments[] = {sleepProgram, seconds, nullptr};
  // It holds none of this process's descriptors: if this process is killed,
  // the test learns so at once, not when the sleep ends.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", O_RDWR, 0);
  }
  posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
  pid_t sleeper = -1;
  const int status = ::posix_spawnp(&sleeper, "sleep", &actions, nullptr, sleepArguments, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (status != 0) return "cannot start sleep";

  // Asio opens its own descriptors with the first timer and descriptor:
  // made now, they do not use up the room left for the pipes.
  net::io_context io;
  net::steady_timer timer(io);
  net::posix::stream_descriptor descriptor(io);
  const std::size_t before = openDescriptors();
  std::string problems;
  {
    const test::DescriptorLimit limit(3); // one pipe and half of the next
    try {
      HelperChild::start(io.get_executor(), "/bin/true", {}, {});
      problems += "the helper started without its pipes\n";
    } catch (const std::system_error& error) {
      if (std::string(error.what()).find("cannot make a pipe for the helper") == std::string::npos) {
        problems += std::string("unexpected error: ") + error.what() + "\n";
      }
    }
  }

  if (openDescriptors() != before) problems += "descriptors were left open\n";
  if (::waitpid(sleeper, nullptr, WNOHANG) != 0) problems += "the sleeping process was ended or reaped\n";
  ::kill(sleeper, SIGKILL);
  ::waitpid(sleeper, nullptr, 0);
  return problems;
}

TEST(HelperChildTest, WithoutRoomForItsPipesStartThrowsLeavesNoDescriptorAndSignalsNoOtherProcess) {
  EXPECT_EXIT(
      {
        forbidGroupSignals();
        const std::string problems = startWithoutRoomForThePipes();
        std::fputs(problems.c_str(), stderr);
        ::_exit(problems.empty() ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

} // namespace
} // namespace vemra::viewer
