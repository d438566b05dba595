#include "helper/clock.hpp"

#include <gtest/gtest.h>

#include <chrono>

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
