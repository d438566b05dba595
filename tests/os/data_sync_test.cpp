/*
 * Checks that syncData returns 0 for an open temporary file, and -1 with errno set for an invalid
 * descriptor.
 */
#include "os/data_sync.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <unistd.h>

namespace vemra::os {
namespace {

TEST(DataSyncTest, SyncsAFileAndFailsWithTheSystemsErrorOnNone) {
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(::write(::fileno(file), "x", 1), 1);
  EXPECT_EQ(syncData(::fileno(file)), 0);
  std::fclose(file);
  // Cleared so that EBADF must come from the call.
  errno = 0;
  EXPECT_EQ(syncData(-1), -1);
  EXPECT_EQ(errno, EBADF);
}

} // namespace
} // namespace vemra::os
