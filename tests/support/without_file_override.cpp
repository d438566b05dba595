#include "support/without_file_override.hpp"

#include <linux/capability.h>
#include <linux/securebits.h>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace vemra::test {
namespace {

// Capabilities are per thread: the system calls, not a library, set this
// thread's alone.
struct Capabilities {
  __user_cap_data_struct data[2] = {};
};

bool get(Capabilities& capabilities) {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  return syscall(SYS_capget, &header, capabilities.data) == 0;
}

bool set(Capabilities& capabilities) {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  return syscall(SYS_capset, &header, capabilities.data) == 0;
}

// Both are below 32, in the first word.
constexpr std::uint32_t fileOverride = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH);

} // namespace

WithoutFileOverride::WithoutFileOverride() {
  Capabilities capabilities;
  if (!get(capabilities)) throw std::runtime_error("capget failed");
  savedEffective_[0] = capabilities.data[0].effective;
  savedEffective_[1] = capabilities.data[1].effective;
  if (geteuid() == 0 || getuid() == 0) {
    // Else exec hands a program started as root every capability again.
    const int bits = prctl(PR_GET_SECUREBITS);
    if (bits < 0 || prctl(PR_SET_SECUREBITS, bits | SECBIT_NOROOT) != 0) {
      throw std::runtime_error("cannot keep programs started as root from their capabilities (no CAP_SETPCAP)");
    }
    savedSecureBits_ = bits;
  }
  capabilities.data[0].effective &= ~fileOverride;
  if (!set(capabilities)) {
    if (savedSecureBits_ >= 0) prctl(PR_SET_SECUREBITS, savedSecureBits_);
    throw std::runtime_error("capset failed");
  }
}

// The effective set is raised back from the permitted one, which was never lowered.
WithoutFileOverride::~WithoutFileOverride() {
  Capabilities capabilities;
  if (get(capabilities)) {
    capabilities.data[0].effective = savedEffective_[0];
    capabilities.data[1].effective = savedEffective_[1];
    set(capabilities);
  }
  if (savedSecureBits_ >= 0) prctl(PR_SET_SECUREBITS, savedSecureBits_);
}

} // namespace vemra::test
