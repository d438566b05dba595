#include "helper/change_detector.hpp"

#include <algorithm>
#include <utility>

namespace vemra {

bool ChangeDetector::changed(const ScreenLink::Snapshot& sample) {
  Sample current{sample.surface, sample.surface->seed(), static_cast<std::uint32_t>(sample.damage)};
  const auto previous = std::exchange(last_, std::move(current));
  if (!previous) return true;
  return follows(*previous, *last_);
}

void ChangeDetector::forget() {
  last_.reset();
  reportOwed_ = false;
}

// Whether `current` shows a change since `previous`, and which report it leaves owed.
bool ChangeDetector::follows(const Sample& previous, const Sample& current) {
  const std::uint32_t reports = current.damage - previous.damage; // wraps like the counter
  const bool drawn = current.seed != previous.seed;
  if (drawn || reports != 0) proven_ = true;
  if (current.surface != previous.surface) { // seeds of two surfaces say nothing to each other
    reportOwed_ = false;
    return true;
  }
  const std::uint32_t awaited = (reportOwed_ ? 1u : 0u) + (drawn ? 1u : 0u);
  const std::uint32_t matched = std::min(awaited, reports);
  reportOwed_ = awaited > matched;
  return drawn || reports > matched;
}

} // namespace vemra
