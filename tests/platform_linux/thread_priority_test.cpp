#include "platform/dispatch_queue.hpp"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <thread>
#include <unistd.h>

namespace {

using vemra::platform::DispatchQueue;

int niceOfCurrentThread() { return getpriority(PRIO_PROCESS, static_cast<id_t>(gettid())); }

// Only the background queue's thread, and the threads it starts, give way:
// the process and its other threads keep their priority.
TEST(ThreadPriority, ABackgroundQueueLowersItsOwnThreadAndWhatItStartsAlone) {
  const int before = niceOfCurrentThread();
  DispatchQueue background("vemra.sim-helper.test", DispatchQueue::Priority::background);
  DispatchQueue normal("vemra.sim-helper.test");
  EXPECT_EQ(background.sync(niceOfCurrentThread), 10);
  EXPECT_EQ(background.sync([] {
    int started = -1;
    std::thread([&] { started = niceOfCurrentThread(); }).join();
    return started;
  }),
            10);
  EXPECT_EQ(normal.sync(niceOfCurrentThread), before);
  EXPECT_EQ(niceOfCurrentThread(), before);
}

} // namespace
