/*
 * Keeps what a framebuffer reports so that a test can check it afterwards. The callbacks write and
 * the getters read under one lock, so the test may look from its own thread while callbacks
 * arrive.
 */
#pragma once

#include "platform/dispatch_queue.hpp"
#include "platform/framebuffer.hpp"

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace vemra::test {

// Records the callbacks and whether each ran on the queue it was attached on.
class RecordingConsumer : public platform::FramebufferConsumer {
public:
  explicit RecordingConsumer(std::shared_ptr<platform::DispatchQueue> queue) : queue_(std::move(queue)) {}

  void surfaceChanged(platform::SurfaceRef surface) override {
    std::lock_guard guard(lock_);
    // The comparison adds 0 or 1, so this counts the callbacks that ran on another queue.
    offQueue_ += !queue_->isCurrent();
    surfaces_.push_back(std::move(surface));
  }
  void damaged() override {
    // Called before the lock is taken, so the hook may block or use the getters without a
    // deadlock; the damage is counted only after it returns.
    if (duringDamage) duringDamage();
    std::lock_guard guard(lock_);
    offQueue_ += !queue_->isCurrent();
    ++damages_;
  }
  void screenGone() override {
    std::lock_guard guard(lock_);
    offQueue_ += !queue_->isCurrent();
    ++gone_;
  }

  int damages() const {
    std::lock_guard guard(lock_);
    return damages_;
  }
  // Returns a copy, which later callbacks do not change.
  std::vector<platform::SurfaceRef> surfaces() const {
    std::lock_guard guard(lock_);
    return surfaces_;
  }
  int goneCount() const {
    std::lock_guard guard(lock_);
    return gone_;
  }
  int offQueue() const {
    std::lock_guard guard(lock_);
    return offQueue_;
  }

  std::function<void()> duringDamage; // set before attaching

private:
  std::shared_ptr<platform::DispatchQueue> queue_;
  mutable std::mutex lock_;
  std::vector<platform::SurfaceRef> surfaces_;
  int damages_ = 0;
  int gone_ = 0;
  int offQueue_ = 0;
};

} // namespace vemra::test
