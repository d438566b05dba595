#include "os/thread_name.hpp"

#include <gtest/gtest.h>

#include <pthread.h>
#include <string>
#include <thread>

namespace vemra::os {
namespace {

// The name the system shows for a thread that named itself `name`.
std::string shownName(const std::string& name) {
  std::string shown;
  std::thread([&] {
    nameCurrentThread(name);
    char buffer[64] = {};
    pthread_getname_np(pthread_self(), buffer, sizeof buffer);
    shown = buffer;
  }).join();
  return shown;
}

TEST(ThreadNameTest, ShowsTheNameOrAsMuchOfItAsTheSystemKeeps) {
  EXPECT_EQ(shownName("viewer-record"), "viewer-record");
  const std::string longName = "a-name-longer-than-the-system-keeps";
  EXPECT_EQ(shownName(longName), longName.substr(0, threadNameLimit));
}

} // namespace
} // namespace vemra::os
