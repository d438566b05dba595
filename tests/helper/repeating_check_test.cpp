#include "helper/repeating_check.hpp"

#include "support/virtual_device_set.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

using namespace vemra;
using namespace std::chrono_literals;

TEST(RepeatingCheck, ACheckThatBlocksHoldsUpNothingButItselfAndCancelNeverWaitsForIt) {
  std::promise<void> answer;
  const std::shared_future<void> hung = answer.get_future().share();
  std::atomic<int> blockedChecks{0};
  std::atomic<int> otherChecks{0};
  auto blocked = std::make_unique<RepeatingCheck>("vemra.sim-helper.test-a", TimerSchedule{0ms, 10ms}, [&] {
    ++blockedChecks;
    hung.wait();
  });
  const RepeatingCheck other("vemra.sim-helper.test-b", TimerSchedule{0ms, 10ms}, [&] { ++otherChecks; });

  ASSERT_TRUE(test::eventually([&] { return blockedChecks.load() == 1 && otherChecks.load() >= 3; }));
  blocked->stop(); // returns while the check still hangs
  answer.set_value();
  blocked.reset(); // waits for the check in progress: afterwards none can run
  EXPECT_EQ(blockedChecks.load(), 1);
}

TEST(RepeatingCheck, ABurstLooksUntilItSeesWhatItLooksForOrItsLooksRunOut) {
  struct Case {
    int times;
    int seenAt; // the look that sees it; 0: never
    int looks;
  };
  for (const Case c : {Case{10, 3, 3}, Case{4, 0, 4}, Case{1, 0, 1}}) {
    SCOPED_TRACE(c.times);
    std::atomic<int> looks{0};
    {
      RepeatingCheck watch("vemra.sim-helper.test", TimerSchedule{1h, 1h}, [] {});
      watch.burst(TimerSchedule{0ms, 1ms}, c.times, [&] { return ++looks == c.seenAt; });
      ASSERT_TRUE(test::eventually([&] { return looks.load() >= c.looks; }));
      std::this_thread::sleep_for(20ms); // time for looks that should not come
    }                                    // waits for a look in progress: afterwards none can run
    EXPECT_EQ(looks.load(), c.looks);
  }
}
