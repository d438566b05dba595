#pragma once

#include "core/device_orientation.hpp"
#include "helper/clock.hpp"
#include "helper/orientation_reader.hpp"
#include "helper/picture_orientation.hpp"
#include "helper/repeating_check.hpp"

#include <memory>
#include <mutex>

namespace vemra {

// The one owner of the picture's orientation while the stream runs. With a
// screen whose orientation can be read, the picture follows the screen: a
// look every quarter of a second, on a queue of its own. Without one, the
// picture takes the turns asked for.
class OrientationWatch {
public:
  // `screen` null: there is no screen to follow.
  OrientationWatch(std::shared_ptr<const OrientationReader::Watcher> screen,
                   std::shared_ptr<PictureOrientation> picture, Clock& clock = Clock::steady());
  OrientationWatch(const OrientationWatch&) = delete;
  OrientationWatch& operator=(const OrientationWatch&) = delete;

  // The looks begin; nothing after stop().
  void start();
  // After a turn the user asked for, on whatever thread played it. Following
  // the screen, the watch looks again at once, and a few times more, until
  // the screen shows `turnedTo`, so the picture turns without waiting for
  // the next look (before start() its first look comes soon anyway).
  // Otherwise the picture takes the turn.
  void turned(DeviceOrientation turnedTo);
  // Returns at once, never waiting for a look in progress; none starts after it.
  void stop();

private:
  const std::shared_ptr<const OrientationReader::Watcher> screen_;
  const std::shared_ptr<PictureOrientation> picture_;
  Clock& clock_;
  std::mutex lock_; // guards the two fields below
  std::shared_ptr<RepeatingCheck> looks_;
  bool stopped_ = false;
};

} // namespace vemra
