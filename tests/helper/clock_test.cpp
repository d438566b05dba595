/*
 * Checks when repeating timers tick: first the deadline arithmetic alone, then the same schedules
 * on a hand-driven clock and on the real one. The manual clock allows exact tick times to be
 * compared, while the real one only allows a lower bound. The schedule table is shared, so a new
 * row runs against both clocks.
 */
#include "helper/clock.hpp"

#include "support/manual_clock.hpp"
#include "support/virtual_device_set.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <vector>

using namespace vemra;
using namespace std::chrono_literals;

TEST(ClockNextDeadline, GoesOnePeriodOnOrSkipsToTheFirstGridPointNotPast) {
  using Time = std::chrono::steady_clock::time_point;
  const Time due = Time(100s);
  struct Case {
    const char* name;
    std::chrono::nanoseconds period;
    std::chrono::nanoseconds tickEndedAfterDue;
    std::chrono::nanoseconds nextAfterDue;
  };
  // Deadlines stay on the grid that starts at due, however late a tick ended. At 33 ms late with a
  // 10 ms period, 10, 20 and 30 are past, so 40 is next. At 30 ms late, 30 itself is not past and
  // is kept. For the uneven period, three periods give 99,999,999 ns, just short of 100 ms, so the
  // fourth is taken.
  const Case cases[] = {
      {"on time", 10ms, 0ms, 10ms},
      {"late by less than a period", 10ms, 7ms, 10ms},
      {"late by exactly a period: the next tick is due now", 10ms, 10ms, 10ms},
      {"late by a nanosecond more", 10ms, 10ms + 1ns, 20ms},
      {"three periods and a bit late", 10ms, 33ms, 40ms},
      {"exactly three periods late", 10ms, 30ms, 30ms},
      {"an uneven period", 33'333'333ns, 100ms, 133'333'332ns},
      {"a long period", 2s, 1999ms, 2s},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(nextDeadline(due, c.period, due + c.tickEndedAfterDue) - due, c.nextAfterDue) << c.name;
  }
}

namespace {

using Milliseconds = std::vector<std::chrono::milliseconds>;

struct ScheduleCase {
  const char* name;
  TimerSchedule schedule;
  // The last entry is also how far the manual clock is advanced, so a tick due exactly at the end
  // of the advance must be included.
  Milliseconds firstTicks; // after the start
};

const ScheduleCase scheduleCases[] = {
    {"at once, then every period", {.firstAfter = 0ms, .period = 40ms}, {0ms, 40ms, 80ms}},
    {"first after one period", {.firstAfter = 30ms, .period = 30ms}, {30ms, 60ms, 90ms}},
    {"first after less than a period", {.firstAfter = 25ms, .period = 50ms}, {25ms, 75ms, 125ms}},
};

} // namespace

TEST(ManualClockSchedule, TicksExactlyAtTheFirstDeadlineAndEveryPeriodAfter) {
  for (const ScheduleCase& c : scheduleCases) {
    test::ManualClock clock;
    const Uptime start = clock.uptime();
    platform::DispatchQueue queue("test.clock");
    Milliseconds ticks;
    const auto timer = clock.startRepeating(queue, c.schedule, [&] {
      ticks.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(clock.uptime() - start));
    });
    clock.advance(c.firstTicks.back());
    EXPECT_EQ(ticks, c.firstTicks) << c.name;
  }
}

// Real time on a loaded machine: a tick may come late, never early.
TEST(SteadyClockSchedule, NoTickComesBeforeItsDeadline) {
  for (const ScheduleCase& c : scheduleCases) {
    platform::DispatchQueue queue("test.clock");
    std::mutex lock;
    std::vector<std::chrono::steady_clock::time_point> ticks;
    // Taken before the timer exists, so the measured offsets can only come out longer than the
    // timer's own, and a correct tick never looks early.
    const auto started = std::chrono::steady_clock::now();
    auto timer = queue.sync([&] {
      return Clock::steady().startRepeating(queue, c.schedule, [&] {
        const std::lock_guard guard(lock);
        ticks.push_back(std::chrono::steady_clock::now());
      });
    });
    EXPECT_TRUE(test::eventually([&] {
      const std::lock_guard guard(lock);
      return ticks.size() >= c.firstTicks.size();
    })) << c.name;
    // The timer is let go before the loop reads ticks without the lock; a tick still appending
    // could move the vector's storage under it.
    queue.sync([&] { timer.reset(); });
    for (std::size_t i = 0; i < c.firstTicks.size(); ++i) {
      EXPECT_GE(ticks.at(i) - started, c.firstTicks[i]) << c.name << ", tick " << i;
    }
  }
}
