/*
 * Repeating timers on an asio steady timer, and uptime read from the steady clock. Each completed
 * wait runs the tick, moves the deadline along its grid and arms the next wait, so a timer has one
 * wait pending at a time. The handle and the wait's handler share the state, so a tick may destroy
 * its own handle while the handler is still using that state.
 */
#include "helper/clock.hpp"

#include <asio/steady_timer.hpp>

namespace vemra {
namespace {

using SteadyTime = std::chrono::steady_clock::time_point;

// Shared with the waits in flight: a completion that was already queued when
// the timer was stopped still finds it, and finds it stopped.
struct TimerState {
  TimerState(asio::io_context& context, std::chrono::nanoseconds period, std::function<void()> tick)
      : timer(context), period(period), tick(std::move(tick)) {}

  asio::steady_timer timer;
  const std::chrono::nanoseconds period;
  const std::function<void()> tick;
  SteadyTime deadline;
  // Not atomic, so stop() has to run on the queue that runs the completions.
  bool stopped = false;
};

void waitForDeadline(const std::shared_ptr<TimerState>& state) {
  state->timer.expires_at(state->deadline);
  state->timer.async_wait([state](const std::error_code& error) {
    if (error || state->stopped) return;
    state->tick();
    if (state->stopped) return; // the tick itself may stop the timer
    state->deadline = nextDeadline(state->deadline, state->period, std::chrono::steady_clock::now());
    waitForDeadline(state);
  });
}

class SteadyRepeatingTimer final : public RepeatingTimer {
public:
  explicit SteadyRepeatingTimer(std::shared_ptr<TimerState> state) : state_(std::move(state)) {}
  ~SteadyRepeatingTimer() override { stop(); }

  void stop() override {
    state_->stopped = true;
    state_->timer.cancel();
  }

private:
  std::shared_ptr<TimerState> state_;
};

class SteadyClock final : public Clock {
public:
  Uptime uptime() const override {
    return std::chrono::duration_cast<Uptime>(std::chrono::steady_clock::now().time_since_epoch());
  }

  std::unique_ptr<RepeatingTimer> startRepeating(platform::DispatchQueue& queue, TimerSchedule schedule,
                                                 std::function<void()> tick) override {
    auto state = std::make_shared<TimerState>(queue.context(), schedule.period, std::move(tick));
    // Set before the first wait, which reads it; later ones count from here, not from when a tick
    // ran.
    state->deadline = std::chrono::steady_clock::now() + schedule.firstAfter;
    waitForDeadline(state);
    return std::make_unique<SteadyRepeatingTimer>(std::move(state));
  }
};

} // namespace

SteadyTime nextDeadline(SteadyTime deadline, std::chrono::nanoseconds period, SteadyTime now) {
  const SteadyTime next = deadline + period;
  if (next >= now) return next;
  // With deadline 0, period 10 and now 25, next is 10 and (15 + 9) / 10 = 2 more periods give 30.
  // The period divides, so it must be above zero.
  const auto missed = (now - next + period - std::chrono::nanoseconds(1)) / period; // rounded up
  return next + missed * period;
}

Clock& Clock::steady() {
  static SteadyClock instance;
  return instance;
}

} // namespace vemra
