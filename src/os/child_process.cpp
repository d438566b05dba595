#include "os/child_process.hpp"

#include "os/held_signals.hpp"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <linux/close_range.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <system_error>

extern char** environ;

namespace vemra::os {
namespace {

[[noreturn]] void throwError(int error) { throw std::system_error(error, std::generic_category()); }

// What we ignore or handle, the child gets back to its defaults; only
// `held` is blocked.
bool resetSignals(const std::vector<int>& held) {
  struct sigaction defaults {};
  defaults.sa_handler = SIG_DFL;
  for (int signalNumber = 1; signalNumber < NSIG; ++signalNumber) {
    if (signalNumber != SIGKILL && signalNumber != SIGSTOP) ::sigaction(signalNumber, &defaults, nullptr);
  }
  const sigset_t blocked = signalSetOf(held);
  return ::sigprocmask(SIG_SETMASK, &blocked, nullptr) == 0;
}

// Puts descriptors[i] at i. Each is first lifted above the range, so that
// one already sitting where another goes is not overwritten; `lifted` is
// room for them, made before fork. Every other descriptor closes on exec.
bool placeDescriptors(const std::vector<int>& descriptors, std::vector<int>& lifted) {
  const int count = static_cast<int>(descriptors.size());
  for (int i = 0; i < count; ++i) {
    lifted[i] = descriptors[i] == noDescriptor ? noDescriptor : ::fcntl(descriptors[i], F_DUPFD, count);
    if (descriptors[i] != noDescriptor && lifted[i] < 0) return false;
  }
  for (int i = 0; i < count; ++i) {
    if (lifted[i] == noDescriptor) {
      ::close(i);
    } else if (::dup2(lifted[i], i) != i) {
      return false;
    }
  }
  return ::syscall(SYS_close_range, static_cast<unsigned>(count), ~0U, CLOSE_RANGE_CLOEXEC) == 0;
}

// Between fork and exec: async-signal-safe calls only, as the parent may
// have threads. An exec that fails sends its errno back through `report`,
// which closes on exec.
[[noreturn]] void becomeChild(char* const* arguments, const ChildSetup& setup, std::vector<int>& lifted,
                              pid_t parent, int report) {
  // Set first, then checked: a parent that ended before it was set has left
  // us to another parent already.
  if (setup.endWithParent && (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent)) ::_exit(127);
  if ((!setup.newSession || ::setsid() >= 0) && resetSignals(setup.heldSignals) && placeDescriptors(setup.descriptors, lifted)) {
    ::execve(arguments[0], arguments, environ);
  }
  const int error = errno;
  (void)!::write(report, &error, sizeof error);
  ::_exit(127);
}

} // namespace

pid_t startChild(const std::vector<std::string>& argv, const ChildSetup& setup) {
  if (argv.empty()) throwError(ENOENT);
  std::vector<char*> arguments;
  for (const std::string& argument : argv) arguments.push_back(const_cast<char*>(argument.c_str()));
  arguments.push_back(nullptr);
  std::vector<int> lifted(setup.descriptors.size());
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) throwError(errno);
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid == 0) becomeChild(arguments.data(), setup, lifted, parent, report[1]);
  const int forkError = errno;
  ::close(report[1]);
  if (pid < 0) {
    ::close(report[0]);
    throwError(forkError);
  }
  int error = 0;
  ssize_t got;
  while ((got = ::read(report[0], &error, sizeof error)) < 0 && errno == EINTR) {}
  ::close(report[0]);
  if (got > 0) {
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {}
    throwError(error);
  }
  return pid;
}

} // namespace vemra::os
