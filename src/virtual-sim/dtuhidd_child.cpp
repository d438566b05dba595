#include "virtual-sim/dtuhidd_child.hpp"

#include "os/child_process.hpp"
#include "os/program_beside.hpp"
#include "virtual-sim/device_protocol.hpp"

#include <cerrno>
#include <csignal>
#include <sys/wait.h>
#include <system_error>

namespace vemra::virtual_sim {

void DtuhiddChild::start() {
  if (pid_ > 0) return;
  try {
    // Once it is started, whoever lists the device's children finds it by its name.
    pid_ = os::startChild({os::programBeside("dtuhidd").string()}, {.endWithParent = true});
  } catch (const std::system_error& error) {
    throw DeviceError("Could not start dtuhidd: " + error.code().message() + ".");
  }
}

void DtuhiddChild::stop() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {}
  pid_ = -1;
}

} // namespace vemra::virtual_sim
