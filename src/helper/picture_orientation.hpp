#pragma once

#include "core/device_orientation.hpp"

#include <atomic>
#include <functional>
#include <mutex>

namespace vemra {

// Which way the stream's picture is turned: written by what turns it (the
// watch of the screen, or a rotation when the picture does not follow the
// screen), read by the input driver without waiting for anyone, and followed
// by the frame pump on its own queue. One value the session owns, so a touch
// never waits for an encode to learn how to map its point.
class PictureOrientation {
public:
  // Called after each change, on the thread that made it. It is told only
  // that a change happened: two writers may report out of order, so it reads
  // current() itself.
  using OnChange = std::function<void()>;

  explicit PictureOrientation(DeviceOrientation initial) : current_(initial) {}
  PictureOrientation(const PictureOrientation&) = delete;
  PictureOrientation& operator=(const PictureOrientation&) = delete;

  DeviceOrientation current() const { return current_.load(std::memory_order_acquire); }
  // The same orientation again tells no one.
  void set(DeviceOrientation orientation);
  // The one subscriber, replacing any earlier one; null for none.
  void setOnChange(OnChange onChange);

private:
  std::atomic<DeviceOrientation> current_;
  std::mutex lock_; // guards onChange_
  OnChange onChange_;
};

} // namespace vemra
