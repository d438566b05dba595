#pragma once

#include "platform/dispatch_queue.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

namespace vemra {

// A running repeating timer. Stop it on the queue it ticks on; no tick
// starts after that.
class RepeatingTimer {
public:
  virtual ~RepeatingTimer() = default;
  virtual void stop() = 0;
};

// When a repeating timer ticks: `firstAfter` its start (zero: at once), then
// every `period`.
struct TimerSchedule {
  std::chrono::nanoseconds firstAfter;
  std::chrono::nanoseconds period;
};

// Time since an arbitrary start. Unsigned, so differences wrap around.
using Uptime = std::chrono::duration<std::uint64_t, std::nano>;

// Monotonic uptime and repeating timers on a serial queue. Abstract so the
// frame pump's timing can be moved by hand in tests.
class Clock {
public:
  virtual ~Clock() = default;

  virtual Uptime uptime() const = 0;

  // Calls `tick` on `queue` as `schedule` says. Deadlines are absolute (each
  // one period after the one before), so ticks do not drift; a tick that
  // runs more than a period late merges the missed ones. Called on `queue`;
  // destroying the timer stops it.
  virtual std::unique_ptr<RepeatingTimer> startRepeating(platform::DispatchQueue& queue, TimerSchedule schedule,
                                                         std::function<void()> tick) = 0;

  // The machine's monotonic clock.
  static Clock& steady();
};

// Where a repeating timer whose tick was due at `deadline` waits next, seen
// at `now`: one period on, or, when that is already past, the first point of
// the same grid that is not. A late timer so skips the ticks it missed rather
// than running them in a burst, and keeps its phase.
std::chrono::steady_clock::time_point nextDeadline(std::chrono::steady_clock::time_point deadline,
                                                   std::chrono::nanoseconds period,
                                                   std::chrono::steady_clock::time_point now);

} // namespace vemra
