/*
 * Checks the name the system holds for a thread, whether nameCurrentThread sets it directly or a
 * DispatchQueue does for its own thread.
 */
#include "platform/dispatch_queue.hpp"
#include "platform/thread_name.hpp"

#include <gtest/gtest.h>

#include <pthread.h>
#include <string>
#include <thread>

namespace {

std::string currentThreadName() {
  // Linux limits a thread name to 16 bytes with its closing null, so a whole name fits.
  char name[16] = {};
  pthread_getname_np(pthread_self(), name, sizeof name);
  return name;
}

TEST(ThreadName, TheSystemSeesTheRoleOfAHelperThreadWithinItsFifteenBytes) {
  const struct {
    const char* label;
    const char* shown;
  } cases[] = {
      {"vemra.sim-helper.stdin", "vsh.stdin"},
      {"vemra.sim-helper.framebuffer", "vsh.framebuffer"},
      {"vemra.sim-helper.a-long-role-name", "vsh.a-long-role"},
      {"vemra.vt-encode", "vemra.vt-encode"},
      {"another.long.thread.label", "another.long.th"},
  };
  for (const auto& c : cases) {
    std::string shown;
    // A short-lived thread takes the name, so the test's own stays as it was; join() also makes
    // shown ready to read.
    std::thread([&] {
      vemra::platform::nameCurrentThread(c.label);
      shown = currentThreadName();
    }).join();
    EXPECT_EQ(shown, c.shown) << c.label;
  }
}

TEST(ThreadName, AQueueRunsOnAThreadNamedAfterItsLabel) {
  vemra::platform::DispatchQueue queue("vemra.sim-helper.encode");
  EXPECT_EQ(queue.sync([] { return currentThreadName(); }), "vsh.encode");
}

} // namespace
