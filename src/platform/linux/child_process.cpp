#include "platform/child_process.hpp"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <linux/close_range.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>

extern char** environ;

namespace vemra::platform {
namespace {

// What we ignore or handle, the child gets back to its defaults.
constexpr int defaultSignals[] = {SIGPIPE, SIGTERM, SIGINT, SIGHUP, SIGCHLD};

// The child's descriptors and signals, set up between fork and exec.
class SpawnSetup {
public:
  explicit SpawnSetup(const ChildSetup& setup) {
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, setup.input, STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, setup.output, STDOUT_FILENO);
    if (setup.error >= 0) posix_spawn_file_actions_adddup2(&actions, setup.error, STDERR_FILENO);
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);

    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int signalNumber : defaultSignals) sigaddset(&defaults, signalNumber);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  }
  ~SpawnSetup() {
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
};

// As dup2, but `from` == `to` keeps the descriptor across exec too.
bool placeDescriptor(int from, int to) {
  if (from == to) return ::fcntl(to, F_SETFD, 0) == 0;
  return ::dup2(from, to) == to;
}

// posix_spawn cannot ask for the parent-death signal, which must be set in
// the child: fork, set it up with async-signal-safe calls only, and exec.
// An exec that fails sends its errno back through a pipe closed on exec.
pid_t forkWithParentDeathSignal(char* const* arguments, const ChildSetup& setup) {
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category());
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid < 0) {
    const int error = errno;
    ::close(report[0]);
    ::close(report[1]);
    throw std::system_error(error, std::generic_category());
  }
  if (pid == 0) {
    int error = 0;
    // Set first, then checked: a parent that ended before it was set has
    // left us to another parent already.
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent) {
      ::_exit(127);
    }
    for (int signalNumber : defaultSignals) ::signal(signalNumber, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    if (!placeDescriptor(setup.input, STDIN_FILENO) || !placeDescriptor(setup.output, STDOUT_FILENO) ||
        (setup.error >= 0 && !placeDescriptor(setup.error, STDERR_FILENO)) ||
        ::syscall(SYS_close_range, STDERR_FILENO + 1, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
      error = errno;
    } else {
      ::execve(arguments[0], arguments, environ);
      error = errno;
    }
    (void)!::write(report[1], &error, sizeof error);
    ::_exit(127);
  }
  ::close(report[1]);
  int error = 0;
  ssize_t got;
  while ((got = ::read(report[0], &error, sizeof error)) < 0 && errno == EINTR) {}
  ::close(report[0]);
  if (got > 0) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    throw std::system_error(error, std::generic_category());
  }
  return pid;
}

} // namespace

pid_t startChild(const std::vector<std::string>& argv, const ChildSetup& setup) {
  if (argv.empty()) throw std::system_error(ENOENT, std::generic_category());
  std::vector<char*> arguments;
  for (const std::string& argument : argv) arguments.push_back(const_cast<char*>(argument.c_str()));
  arguments.push_back(nullptr);
  if (setup.endWithParent) return forkWithParentDeathSignal(arguments.data(), setup);
  const SpawnSetup spawnSetup(setup);
  pid_t pid = 0;
  const int error =
      posix_spawn(&pid, arguments[0], &spawnSetup.actions, &spawnSetup.attributes, arguments.data(), environ);
  if (error != 0) throw std::system_error(error, std::generic_category());
  return pid;
}

pid_t startChild(const std::vector<std::string>& argv, int input, int output) {
  return startChild(argv, ChildSetup{.input = input, .output = output});
}

} // namespace vemra::platform
