/*
 * Steps time from one timer deadline to the next and runs each tick synchronously on the timer's
 * queue. The lock is held only while the next due timer is picked, so a tick can itself start or
 * stop timers. Stopping only sets a flag: the entry stays in the list and still counts in
 * periods().
 */
#include "support/manual_clock.hpp"

#include <algorithm>

namespace vemra::test {

struct ManualClock::Timer {
  // Not owned: the queue must outlive each advance() that can still tick this timer.
  platform::DispatchQueue* queue;
  std::chrono::nanoseconds period;
  std::function<void()> tick;
  std::uint64_t deadline;
  std::atomic<bool> stopped{false};
};

namespace {

class ManualTimer final : public RepeatingTimer {
public:
  // The pointer given here aliases the flag inside a Timer, so the handle also keeps that Timer
  // alive.
  explicit ManualTimer(std::shared_ptr<std::atomic<bool>> stopped) : stopped_(std::move(stopped)) {}
  ~ManualTimer() override { stop(); }
  void stop() override { stopped_->store(true); }

private:
  std::shared_ptr<std::atomic<bool>> stopped_;
};

} // namespace

std::unique_ptr<RepeatingTimer> ManualClock::startRepeating(platform::DispatchQueue& queue, TimerSchedule schedule,
                                                            std::function<void()> tick) {
  auto timer = std::make_shared<Timer>();
  timer->queue = &queue;
  timer->period = schedule.period;
  timer->tick = std::move(tick);
  timer->deadline = now_.load() + static_cast<std::uint64_t>(schedule.firstAfter.count());
  {
    const std::lock_guard guard(lock_);
    timers_.push_back(timer);
  }
  // The handle shares only the flag, so a stopped timer is never ticked again.
  return std::make_unique<ManualTimer>(std::shared_ptr<std::atomic<bool>>(timer, &timer->stopped));
}

void ManualClock::advance(std::chrono::nanoseconds by) {
  const std::uint64_t target = now_.load() + static_cast<std::uint64_t>(by.count());
  while (true) {
    std::shared_ptr<Timer> due;
    {
      const std::lock_guard guard(lock_);
      for (const auto& timer : timers_) {
        if (timer->stopped.load() || timer->deadline > target) continue;
        if (!due || timer->deadline < due->deadline) due = timer;
      }
      if (!due) {
        now_.store(target);
        return;
      }
      // After delayTicks() a deadline can lie behind the clock; the maximum keeps time from
      // running backwards.
      now_.store(std::max(now_.load(), due->deadline));
      // Counted from the old deadline, not from now, so a late timer makes up each missed period:
      // deadline 80, period 10 and target 100 give ticks for 80, 90 and 100. The period must be
      // above zero, or the loop goes on until the timer is stopped.
      due->deadline += static_cast<std::uint64_t>(due->period.count());
    }
    due->queue->sync([&due] {
      // Checked again on the queue, since the timer may have been stopped after it was picked.
      if (!due->stopped.load()) due->tick();
    });
  }
}

void ManualClock::delayTicks(std::chrono::nanoseconds by) { now_ += static_cast<std::uint64_t>(by.count()); }

std::vector<std::chrono::nanoseconds> ManualClock::periods() const {
  const std::lock_guard guard(lock_);
  std::vector<std::chrono::nanoseconds> periods;
  for (const auto& timer : timers_) periods.push_back(timer->period);
  return periods;
}

std::size_t ManualClock::runningTimers() const {
  const std::lock_guard guard(lock_);
  return static_cast<std::size_t>(
      std::count_if(timers_.begin(), timers_.end(), [](const auto& timer) { return !timer->stopped.load(); }));
}

} // namespace vemra::test
