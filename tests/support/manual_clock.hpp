#pragma once

#include "helper/clock.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace vemra::test {

// A clock that stands still until the test moves it. Timers tick only inside
// advance(), each exactly at its deadline, on its own queue, and advance()
// waits for every tick it runs: a test sees the same ticks on every machine.
class ManualClock final : public Clock {
public:
  explicit ManualClock(std::uint64_t start = 1'000'000'000'000) : now_(start) {}

  Uptime uptime() const override { return Uptime(now_.load()); }
  std::unique_ptr<RepeatingTimer> startRepeating(platform::DispatchQueue& queue, TimerSchedule schedule,
                                                 std::function<void()> tick) override;

  // Moves time forward by `by`, running every tick that falls due on the way,
  // in deadline order, with the clock showing that tick's deadline (or, for
  // a tick delayed, the time it runs).
  void advance(std::chrono::nanoseconds by);
  // Moves time forward by `by` without running the ticks that fall due: they
  // run late, at the next advance().
  void delayTicks(std::chrono::nanoseconds by);

  // The period of every timer started so far, in order.
  std::vector<std::chrono::nanoseconds> periods() const;
  // Timers started and not stopped.
  std::size_t runningTimers() const;

private:
  struct Timer;
  std::atomic<std::uint64_t> now_;
  mutable std::mutex lock_;
  std::vector<std::shared_ptr<Timer>> timers_;
};

} // namespace vemra::test
