#include "helper/orientation_watch.hpp"

#include <chrono>
#include <optional>
#include <utility>

namespace vemra {
namespace {

using namespace std::chrono_literals;

// The first look comes one period after the start.
constexpr TimerSchedule looks{.firstAfter = 250ms, .period = 250ms};
// After a turn, the screen is looked at at once and then this often, for
// this many times (half a second), until it shows the turn.
constexpr TimerSchedule recheck{.firstAfter = 0ms, .period = 50ms};
constexpr int rechecks = 10;

// Reads the screen's orientation and, when it could be read, turns the picture to it.
std::optional<DeviceOrientation> follow(const OrientationReader::Watcher& screen, PictureOrientation& picture) {
  const std::optional<DeviceOrientation> orientation = screen.read();
  if (orientation) picture.set(*orientation);
  return orientation;
}

} // namespace

OrientationWatch::OrientationWatch(std::shared_ptr<const OrientationReader::Watcher> screen,
                                   std::shared_ptr<PictureOrientation> picture, Clock& clock)
    : screen_(std::move(screen)), picture_(std::move(picture)), clock_(clock) {}

void OrientationWatch::start() {
  if (!screen_) return;
  auto check = std::make_shared<RepeatingCheck>(
      "vemra.sim-helper.orientation", looks, [screen = screen_, picture = picture_] { follow(*screen, *picture); },
      clock_);
  const std::lock_guard guard(lock_);
  if (!stopped_) looks_ = std::move(check);
}

void OrientationWatch::turned(DeviceOrientation turnedTo) {
  if (!screen_) return picture_->set(turnedTo);
  std::shared_ptr<RepeatingCheck> check;
  {
    const std::lock_guard guard(lock_);
    check = looks_;
  }
  if (!check) return;
  check->burst(recheck, rechecks,
               [screen = screen_, picture = picture_, turnedTo] { return follow(*screen, *picture) == turnedTo; });
}

void OrientationWatch::stop() {
  std::shared_ptr<RepeatingCheck> check;
  {
    const std::lock_guard guard(lock_);
    stopped_ = true;
    check = looks_;
  }
  if (check) check->stop();
}

} // namespace vemra
