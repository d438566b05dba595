#include "helper/watch.hpp"

namespace vemra {

Watch::Watch(std::string label, TimerSchedule schedule, std::function<void()> check, Clock& clock)
    : clock_(clock), queue_(std::move(label)) {
  queue_.async([this, schedule, check = std::move(check)]() mutable {
    timer_ = clock_.startRepeating(queue_, schedule, std::move(check));
  });
}

Watch::~Watch() { cancel(); }

void Watch::burst(TimerSchedule schedule, int times, std::function<bool()> check) {
  queue_.async([this, schedule, times, check = std::move(check)] {
    if (cancelled_) return;
    auto looksLeft = std::make_shared<int>(times);
    burst_ = clock_.startRepeating(queue_, schedule, [this, check, looksLeft] {
      if (check() || --*looksLeft == 0) burst_.reset();
    });
  });
}

void Watch::cancel() {
  queue_.async([this] {
    cancelled_ = true;
    timer_.reset();
    burst_.reset();
  });
}

} // namespace vemra
