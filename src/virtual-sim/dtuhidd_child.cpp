#include "virtual-sim/dtuhidd_child.hpp"

#include "virtual-sim/device_protocol.hpp"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vemra::virtual_sim {

void DtuhiddChild::start() {
  if (pid_ > 0) return;
  const pid_t parent = ::getpid();
  const auto failed = [](int error) {
    return DeviceError("Could not start dtuhidd: " + std::string(std::strerror(error)) + ".");
  };
  int named[2];
  if (::pipe2(named, O_CLOEXEC) < 0) throw failed(errno);
  const pid_t pid = ::fork();
  if (pid < 0) {
    const int error = errno;
    ::close(named[0]);
    ::close(named[1]);
    throw failed(error);
  }
  if (pid == 0) {
    // Only async-signal-safe calls from here on: the device may have threads.
    ::prctl(PR_SET_NAME, "dtuhidd", 0, 0, 0);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0);
    if (::getppid() != parent) ::_exit(0);
    const char ready = 1;
    (void)!::write(named[1], &ready, 1);
    // Let go of the device's socket, lock and surface.
    ::syscall(SYS_close_range, 3u, ~0u, 0u);
    for (;;) ::pause();
  }
  ::close(named[1]);
  // Whoever lists the device's children from now on finds it by its name.
  char ready;
  while (::read(named[0], &ready, 1) < 0 && errno == EINTR) {}
  ::close(named[0]);
  pid_ = pid;
}

void DtuhiddChild::stop() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {}
  pid_ = -1;
}

} // namespace vemra::virtual_sim
