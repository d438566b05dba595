#include "platform/thread_name.hpp"

#include <pthread.h>

namespace vemra::platform {

// Linux keeps 15 bytes of a thread name: the helper's threads keep their
// role, which tells them apart, behind a short prefix.
void nameCurrentThread(const std::string& label) {
  const std::string prefix = "vemra.sim-helper.";
  const std::string name = label.starts_with(prefix) ? "vsh." + label.substr(prefix.size()) : label;
  pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
}

} // namespace vemra::platform
