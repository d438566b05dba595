/*
 * Keeps its timers on one queue, where they are made, replaced and dropped by posted tasks, so
 * callers need no lock and do not wait for a running check.
 */
#include "helper/repeating_check.hpp"

namespace vemra {

RepeatingCheck::RepeatingCheck(std::string label, TimerSchedule schedule, std::function<void()> check, Clock& clock)
    : clock_(clock), queue_(std::move(label)) {
  queue_.async([this, schedule, check = std::move(check)]() mutable {
    timer_ = clock_.startRepeating(queue_, schedule, std::move(check));
  });
}

RepeatingCheck::~RepeatingCheck() { stop(); }

void RepeatingCheck::burst(TimerSchedule schedule, int times, std::function<bool()> check) {
  queue_.async([this, schedule, times, check = std::move(check)] {
    // A burst posted after a stop would otherwise start a timer that nothing drops.
    if (stopped_) return;
    // Shared, so that copies of the callable count down together.
    auto looksLeft = std::make_shared<int>(times);
    burst_ = clock_.startRepeating(queue_, schedule, [this, check, looksLeft] {
      if (check() || --*looksLeft == 0) burst_.reset();
    });
  });
}

void RepeatingCheck::stop() {
  queue_.async([this] {
    stopped_ = true;
    timer_.reset();
    burst_.reset();
  });
}

} // namespace vemra
