#pragma once

#include <sys/types.h>

namespace vemra::virtual_sim {

// The dtuhidd program (beside launchd_sim) as a child process, standing in
// for the input service a device runs on the dtuhid transport. It dies with
// the device.
class DtuhiddChild {
public:
  DtuhiddChild() = default;
  ~DtuhiddChild() { stop(); }
  DtuhiddChild(const DtuhiddChild&) = delete;
  DtuhiddChild& operator=(const DtuhiddChild&) = delete;

  // Starts or stops the child to match `wanted`.
  void set(bool wanted) { wanted ? start() : stop(); }
  void start();
  void stop();

private:
  pid_t pid_ = -1;
};

} // namespace vemra::virtual_sim
