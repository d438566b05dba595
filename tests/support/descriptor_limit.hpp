#pragma once

#include <sys/resource.h>

namespace vemra::test {

// Lowers this process's descriptor limit, until destroyed, so that only
// `room` more descriptors can be opened: the next opening after those fails
// with EMFILE.
class DescriptorLimit {
public:
  explicit DescriptorLimit(int room);
  ~DescriptorLimit();
  DescriptorLimit(const DescriptorLimit&) = delete;
  DescriptorLimit& operator=(const DescriptorLimit&) = delete;

private:
  rlimit saved_{};
};

} // namespace vemra::test
