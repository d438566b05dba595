#pragma once

#include "platform/dispatch_queue.hpp"
#include "platform/surface.hpp"

#include <memory>

namespace vemra::platform {

// What the library calls while a consumer is attached: the screen got a new
// surface (which may be absent), or the current one was drawn into, or the
// screen went away with the simulator (it shut down, or it is booting again:
// a new boot is a new screen, which this attachment never sees). After
// screenGone no callback follows.
class FramebufferConsumer {
public:
  virtual ~FramebufferConsumer() = default;
  virtual void surfaceChanged(SurfaceRef surface) = 0;
  virtual void damaged() = 0;
  virtual void screenGone() = 0;
};

// One screen's framebuffer. Abstract so the screen link can be tested with
// surfaces made in memory and callbacks fired by hand.
class Framebuffer {
public:
  virtual ~Framebuffer() = default;

  // Returns the current surface, or null when the screen has none yet (then
  // nothing is attached). Afterwards the consumer's callbacks run on `queue`,
  // one at a time, until detach, never on a thread of the library's own (a
  // backend whose system calls it elsewhere posts onto `queue`); the
  // framebuffer keeps consumer and queue alive meanwhile. When the simulator
  // goes away the consumer hears screenGone, once.
  virtual SurfaceRef attach(std::shared_ptr<FramebufferConsumer> consumer, std::shared_ptr<DispatchQueue> queue) = 0;
  // No callback of that consumer starts after this returns (one already
  // running on another thread is waited for). Never fails; an unknown
  // consumer is ignored.
  virtual void detach(const FramebufferConsumer& consumer) = 0;
};

} // namespace vemra::platform
