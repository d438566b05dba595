#include "virtual-sim/device_launcher.hpp"

#include "virtual-sim/device_protocol.hpp"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vemra::virtual_sim::DeviceLauncher {

namespace {

constexpr int readyFd = 3;

std::string systemError(const std::string& what) { return what + ": " + std::strerror(errno) + "."; }

// Reads the device's one-line report from the readiness pipe; empty when the
// pipe closed without one or the time ran out (then `timedOut` is set).
std::string readReport(int fd, bool& timedOut) {
  std::string report;
  const auto deadline = std::chrono::steady_clock::now() + bootLimit;
  timedOut = false;
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      timedOut = true;
      return report;
    }
    pollfd wait{fd, POLLIN, 0};
    const int ready = ::poll(&wait, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) continue;
    char buffer[512];
    const ssize_t n = ::read(fd, buffer, sizeof(buffer));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return report;
    report.append(buffer, static_cast<std::size_t>(n));
    if (report.find('\n') != std::string::npos || report.size() > 4096) return report.substr(0, report.find('\n'));
  }
}

bool processGone(pid_t pid, unsigned long long startTicks) {
  const auto stat = ProcessStat::read(pid);
  return !stat || stat->startTicks != startTicks;
}

} // namespace

void boot(const DeviceRecord& device, const std::filesystem::path& launchd, bool animate) {
  const DeviceState state = device.state();
  if (state != DeviceState::shutdown)
    throw DeviceError(std::string("Unable to boot a device in state ") + stateName(state) + ".");
  int pipe[2];
  if (::pipe2(pipe, O_CLOEXEC) != 0) throw DeviceError(systemError("Could not start the device"));
  const std::string log = device.logPath().string();
  const std::string folder = device.folder.string();
  const std::string program = launchd.string();
  std::vector<const char*> argv{
      "launchd_sim", "--device-folder", folder.c_str(), "--udid", device.udid.c_str(), "--ready-fd", "3"};
  if (animate) argv.push_back("--animate");
  argv.push_back(nullptr);

  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(pipe[0]);
    ::close(pipe[1]);
    throw DeviceError(systemError("Could not start the device"));
  }
  if (pid == 0) {
    ::setsid();
    // A caller that left its standard descriptors closed gave the pipe a low
    // number: there the moves below would overwrite it, or find it on readyFd
    // already and leave it to be closed on exec. Above them it is safe.
    const int ready = ::fcntl(pipe[1], F_DUPFD, readyFd + 1);
    const int in = ::open("/dev/null", O_RDONLY);
    const int err = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0644);
    if (ready < 0 || in < 0 || err < 0 || ::dup2(in, 0) < 0 || ::dup2(err, 1) < 0 || ::dup2(err, 2) < 0 ||
        ::dup2(ready, readyFd) < 0)
      ::_exit(127);
    // Descriptors our caller left open (say, the pipe it reads our output
    // from) must not live on in the device and keep the caller waiting.
    ::syscall(SYS_close_range, readyFd + 1, ~0u, 0u);
    ::execv(program.c_str(), const_cast<char* const*>(argv.data()));
    ::_exit(127);
  }
  ::close(pipe[1]);
  bool timedOut = false;
  const std::string report = readReport(pipe[0], timedOut);
  ::close(pipe[0]);
  if (report == "ready") {
    // The device lives on in its own session; it is reaped by whoever
    // inherits it once we are gone.
    return;
  }
  // A device that failed ends right after its report; boot returns once it has.
  if (timedOut) ::kill(pid, SIGKILL);
  while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {}
  if (timedOut)
    throw DeviceError("The device did not finish booting within " + std::to_string(bootLimit.count()) + " s.");
  if (report.rfind("error: ", 0) == 0) throw DeviceError(report.substr(7));
  throw DeviceError("The device process ended while booting; see " + log + ".");
}

void shutdown(const DeviceRecord& device) {
  const auto runtime = DeviceRuntime::read(device.runtimePath());
  const auto pid = device.processId();
  if (!pid || !runtime)
    throw DeviceError(std::string("Unable to shut down a device in state ") + stateName(DeviceState::shutdown) + ".");
  // A pidfd tells when the process has ended although it is not our child.
  const int process = static_cast<int>(::syscall(SYS_pidfd_open, *pid, 0));
  if (process < 0 || processGone(*pid, runtime->startTicks)) {
    if (process >= 0) ::close(process);
    return;
  }
  ::kill(*pid, SIGTERM);
  pollfd wait{process, POLLIN, 0};
  const int limit = static_cast<int>(std::chrono::milliseconds(shutdownLimit).count());
  if (::poll(&wait, 1, limit) <= 0) {
    ::kill(*pid, SIGKILL);
    if (::poll(&wait, 1, limit) <= 0) {
      ::close(process);
      throw DeviceError("The device process does not end.");
    }
  }
  ::close(process);
}

} // namespace vemra::virtual_sim::DeviceLauncher
