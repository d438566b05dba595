/*
 * Checks a serial task queue with a thread of its own: order, waiting for results, and above all
 * destruction. Destroying the queue runs the tasks already posted but drops timers still waiting,
 * and it may happen on the queue's own thread.
 */
#include "platform/dispatch_queue.hpp"

#include <gtest/gtest.h>

#include <asio/steady_timer.hpp>
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

using vemra::platform::DispatchQueue;

TEST(DispatchQueue, RunsTasksOneAtATimeInOrderOnItsOwnThread) {
  std::vector<int> order;
  std::atomic<int> running{0};
  bool overlapped = false;
  std::thread::id worker;
  {
    DispatchQueue queue("vemra.sim-helper.test");
    for (int i = 0; i < 200; ++i) {
      queue.async([&, i] {
        // fetch_add returns the count before this task, so anything but 0 means another task was
        // still inside; |= keeps an overlap once seen.
        overlapped |= running.fetch_add(1) != 0;
        order.push_back(i);
        worker = std::this_thread::get_id();
        running.fetch_sub(1);
      });
    }
  } // destruction runs what was queued
  ASSERT_EQ(order.size(), 200u);
  for (int i = 0; i < 200; ++i) EXPECT_EQ(order[i], i);
  EXPECT_FALSE(overlapped);
  EXPECT_NE(worker, std::this_thread::get_id());
}

TEST(DispatchQueue, SyncReturnsTheResultAndPassesExceptionsOn) {
  DispatchQueue queue("vemra.sim-helper.test");
  EXPECT_EQ(queue.sync([&] { return queue.isCurrent() ? 7 : -1; }), 7);
  // The exception is thrown on the queue's thread and must surface in the caller.
  EXPECT_THROW(queue.sync([]() -> int { throw std::runtime_error("boom"); }), std::runtime_error);
  EXPECT_FALSE(queue.isCurrent());
}

// The inner call would wait for a task that cannot start until the outer one ends, so it has to
// throw std::logic_error.
TEST(DispatchQueue, SyncFromItsOwnQueueIsRefusedInsteadOfWaitingForever) {
  DispatchQueue queue("vemra.sim-helper.test");
  bool refused = queue.sync([&] {
    try {
      queue.sync([] {});
      return false;
    } catch (const std::logic_error&) {
      return true;
    }
  });
  EXPECT_TRUE(refused);
}

TEST(DispatchQueue, DestructionDropsArmedTimersInsteadOfWaitingForThem) {
  bool fired = false;
  {
    DispatchQueue queue("vemra.sim-helper.test");
    queue.sync([&] {
      auto timer = std::make_shared<asio::steady_timer>(queue.context(), std::chrono::hours(1));
      // The handler holds the timer, keeping it armed after this task returns. It ignores the
      // error code, so even a cancellation reported to it would set fired.
      timer->async_wait([&fired, timer](std::error_code) { fired = true; });
    });
  }
  EXPECT_FALSE(fired);
}

TEST(DispatchQueue, ReleasingTheLastReferenceFromOneOfItsOwnTasksIsSafe) {
  auto queue = std::make_shared<DispatchQueue>("vemra.sim-helper.test");
  std::promise<void> gate;
  std::promise<void> released;
  // Taken before the pointer is moved into the second task, since queue is empty afterwards.
  DispatchQueue& target = *queue;
  // Hold the queue until both posts have returned, so only the task itself
  // touches the queue once it starts.
  target.async([opened = gate.get_future().share()] { opened.wait(); });
  target.async([last = std::move(queue), &released]() mutable {
    last.reset(); // destroys the queue on its own thread, inside run()
    released.set_value();
  });
  gate.set_value();
  // The wait is bounded, so a destruction that never returns shows up as a timeout here.
  EXPECT_EQ(released.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
}
