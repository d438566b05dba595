#pragma once

#include "platform/dispatch_queue.hpp"
#include "platform/framebuffer.hpp"
#include "platform/simulator.hpp"
#include "platform/simulator_library.hpp"
#include "platform/surface.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace vemra {

// The one connection to a simulator's display: keeps the surface that holds
// the screen's pixels and a counter that moves whenever the simulator reports
// a new surface or a damaged region. It copies no pixels; readers take the
// surface and the counter under the lock and do their own work.
//
// The link never detaches its consumer, not even when destroyed: whoever
// started it calls `stop()` when done.
class ScreenLink {
public:
  // Surface and counter as one consistent pair.
  struct Snapshot {
    platform::SurfaceRef surface;
    std::uint64_t damage = 0;
  };

  // Attaches to the main screen of a booted simulator. Throws HelperError
  // when the screen cannot be reached or has no surface yet (then nothing
  // of the attempt survives, and a later attempt may succeed).
  static std::shared_ptr<ScreenLink> start(platform::Simulator& simulator, platform::SystemLogger& logger);
  ScreenLink(const ScreenLink&) = delete;
  ScreenLink& operator=(const ScreenLink&) = delete;

  // The screen in its native portrait orientation.
  std::int64_t pixelWidth() const { return pixelWidth_; }
  std::int64_t pixelHeight() const { return pixelHeight_; }
  // Pixels per point; 1.0 when the simulator reports none.
  double scale() const { return scale_; }

  Snapshot snapshot() const;
  platform::SurfaceRef currentSurface() const;

  // Called after every new surface and damage report, on the callbacks'
  // queue and outside the lock, for a reader that looks at once rather than
  // at its next sample. Null stops the calls.
  void setOnChange(std::function<void()> onChange);
  // Called once when the simulator's screen goes away with the simulator (on
  // the callbacks' queue, or at once when it already went): the link shows
  // nothing more. Set once.
  void setOnGone(std::function<void()> onGone);

  // Detaches the consumer from the framebuffer; the callbacks stop.
  void stop() const { framebuffer_->detach(*consumer_); }

  const std::shared_ptr<platform::Framebuffer>& framebuffer() const { return framebuffer_; }
  const std::shared_ptr<platform::FramebufferConsumer>& consumer() const { return consumer_; }

private:
  class Consumer;
  struct Passkey {};

public:
  ScreenLink(Passkey, const platform::ScreenInfo& screen, std::shared_ptr<platform::Framebuffer> framebuffer,
             std::shared_ptr<Consumer> consumer, platform::SurfaceRef surface);

private:
  // A new surface, or with null a damage report on the current one.
  void recordChange(platform::SurfaceRef replacement);
  void recordGone();

  const std::int64_t pixelWidth_;
  const std::int64_t pixelHeight_;
  const double scale_;
  const std::shared_ptr<platform::Framebuffer> framebuffer_;
  const std::shared_ptr<platform::FramebufferConsumer> consumer_;
  mutable std::mutex lock_; // guards currentSurface_, damage_, gone_ and the callables
  platform::SurfaceRef currentSurface_;
  std::uint64_t damage_ = 0; // wraps around; only ever compared
  std::shared_ptr<const std::function<void()>> onChange_;
  bool gone_ = false;
  std::function<void()> onGone_;
};

// Stops a link when it goes out of scope, for the owners that start a link
// for one reading (screenshot, probe).
class ScopedStop {
public:
  explicit ScopedStop(const ScreenLink& link) : link_(link) {}
  ~ScopedStop() { link_.stop(); }
  ScopedStop(const ScopedStop&) = delete;
  ScopedStop& operator=(const ScopedStop&) = delete;

private:
  const ScreenLink& link_;
};

} // namespace vemra
