#pragma once

#include "helper/clock.hpp"
#include "platform/dispatch_queue.hpp"

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace vemra {

// A check repeated on a queue of its own, so that a check that blocks (a
// read from a simulator that stopped answering) holds up nothing but itself:
// neither the signals nor the other watch.
class RepeatingCheck {
public:
  RepeatingCheck(std::string label, TimerSchedule schedule, std::function<void()> check,
                 Clock& clock = Clock::steady());
  // Waits for a check in progress.
  ~RepeatingCheck();
  RepeatingCheck(const RepeatingCheck&) = delete;
  RepeatingCheck& operator=(const RepeatingCheck&) = delete;

  // Beside the regular checks: checks as `schedule` says, at most `times`
  // times, until `check` says it saw what it looked for. A later burst
  // replaces one under way.
  void burst(TimerSchedule schedule, int times, std::function<bool()> check);

  // Returns at once, never waiting for a check in progress; no check starts
  // after that one.
  void stop();

private:
  Clock& clock_;
  // Only touched on queue_.
  std::unique_ptr<RepeatingTimer> timer_;
  std::unique_ptr<RepeatingTimer> burst_;
  bool stopped_ = false;
  // Last, so that it is destroyed first, while the timer its tasks use still exists.
  platform::DispatchQueue queue_;
};

} // namespace vemra
