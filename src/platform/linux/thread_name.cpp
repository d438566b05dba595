#include "platform/thread_name.hpp"

#include "os/thread_name.hpp"

namespace vemra::platform {

// Linux keeps 15 bytes of a thread name (os::threadNameLimit): the helper's
// threads keep their role, which tells them apart, behind a short prefix.
void nameCurrentThread(const std::string& label) {
  const std::string prefix = "vemra.sim-helper.";
  const std::string name = label.starts_with(prefix) ? "vsh." + label.substr(prefix.size()) : label;
  os::nameCurrentThread(name);
}

} // namespace vemra::platform
