#include "support/descriptor_limit.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>

namespace vemra::test {
namespace {

// New descriptors take the lowest free numbers: the limit is just past the
// room-th free one.
rlim_t limitLeaving(int room) {
  int fd = 0;
  for (; room > 0; ++fd) {
    if (::fcntl(fd, F_GETFD) < 0) --room;
  }
  return static_cast<rlim_t>(fd);
}

} // namespace

DescriptorLimit::DescriptorLimit(int room) {
  EXPECT_EQ(::getrlimit(RLIMIT_NOFILE, &saved_), 0);
  rlimit lowered = saved_;
  lowered.rlim_cur = limitLeaving(room);
  EXPECT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
}

DescriptorLimit::~DescriptorLimit() { EXPECT_EQ(::setrlimit(RLIMIT_NOFILE, &saved_), 0); }

} // namespace vemra::test
