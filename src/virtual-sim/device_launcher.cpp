#include "virtual-sim/device_launcher.hpp"

#include "os/child_process.hpp"
#include "virtual-sim/device_protocol.hpp"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>

namespace vemra::virtual_sim::DeviceLauncher {

namespace {

constexpr int readyFd = 3;

std::string systemError(const std::string& what, int error = errno) {
  return what + ": " + std::strerror(error) + ".";
}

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
  std::vector<std::string> argv{launchd.string(), "--device-folder", device.folder.string(), "--udid", device.udid,
                                "--ready-fd", std::to_string(readyFd)};
  if (animate) argv.push_back("--animate");
  const int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  const int log = ::open(device.logPath().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
  int error = in < 0 || log < 0 ? errno : 0;
  pid_t pid = -1;
  try {
    // Only its report pipe beside the standard three: descriptors our caller
    // left open (say, the pipe it reads our output from) must not live on in
    // the device and keep the caller waiting.
    if (error == 0) pid = os::startChild(argv, {.descriptors = {in, log, log, pipe[1]}, .newSession = true});
  } catch (const std::system_error& failure) {
    error = failure.code().value();
  }
  for (int fd : {in, log, pipe[1]}) {
    if (fd >= 0) ::close(fd);
  }
  if (error != 0) {
    ::close(pipe[0]);
    throw DeviceError(systemError("Could not start the device", error));
  }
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
  throw DeviceError("The device process ended while booting; see " + device.logPath().string() + ".");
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
