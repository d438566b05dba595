#pragma once

#include <cstdint>

namespace vemra::test {

// Takes from this thread, until destroyed, the power to pass by a file's
// mode (CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH), and from the programs it
// starts the capabilities a root user gets at exec: a test that runs as
// root meets a folder's mode as any user does. As another user it changes
// nothing. Throws std::runtime_error when the thread cannot give them up.
class WithoutFileOverride {
public:
  WithoutFileOverride();
  ~WithoutFileOverride();
  WithoutFileOverride(const WithoutFileOverride&) = delete;
  WithoutFileOverride& operator=(const WithoutFileOverride&) = delete;

private:
  std::uint32_t savedEffective_[2] = {};
  int savedSecureBits_ = -1; // -1: left as they were
};

} // namespace vemra::test
