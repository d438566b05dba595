#include "platform/sim/sim_framebuffer.hpp"

#include "platform/sim/sim_surface.hpp"

namespace vemra::platform::sim {
namespace {

using Attachment = SimFramebuffer::Attachment;

// Runs `call` on the consumer on its queue, unless it was detached before the task ran.
template <class Call>
void post(const std::shared_ptr<Attachment>& attachment, Call call) {
  std::shared_ptr<DispatchQueue> queue;
  {
    std::lock_guard guard(attachment->queueLock);
    queue = attachment->queue;
  }
  if (!queue) return;
  queue->async([attachment, call] {
    std::lock_guard guard(attachment->lock);
    if (attachment->consumer) call(*attachment->consumer);
  });
}

SurfaceRef wrap(std::shared_ptr<virtual_sim::SharedSurface> shared) {
  return shared ? std::make_shared<SimSurface>(std::move(shared)) : nullptr;
}

} // namespace

SimFramebuffer::~SimFramebuffer() {
  std::shared_ptr<Attachment> attachment;
  {
    std::lock_guard guard(lock_);
    attachment = std::move(attachment_);
  }
  if (attachment) end(attachment);
}

SurfaceRef SimFramebuffer::attach(std::shared_ptr<FramebufferConsumer> consumer, std::shared_ptr<DispatchQueue> queue) {
  const FramebufferConsumer& attached = *consumer;
  auto attachment = std::make_shared<Attachment>();
  attachment->consumer = std::move(consumer);
  attachment->queue = std::move(queue);
  std::shared_ptr<Attachment> replaced;
  {
    std::lock_guard guard(lock_);
    replaced = std::exchange(attachment_, attachment);
  }
  if (replaced) end(replaced);

  const std::weak_ptr<Attachment> weak = attachment;
  SurfaceRef surface;
  try {
    surface = wrap(client_->attach({
        .onSurface =
            [weak](std::shared_ptr<virtual_sim::SharedSurface> shared) {
              if (auto a = weak.lock()) {
                post(a, [replacement = wrap(std::move(shared))](FramebufferConsumer& c) {
                  c.surfaceChanged(replacement);
                });
              }
            },
        .onDamage =
            [weak](std::uint32_t) {
              if (auto a = weak.lock()) post(a, [](FramebufferConsumer& c) { c.damaged(); });
            },
        .onGone =
            [weak] {
              if (auto a = weak.lock()) post(a, [](FramebufferConsumer& c) { c.screenGone(); });
            },
    }));
  } catch (const virtual_sim::DeviceError&) {
    // A device that went away has no surface to give.
  }
  if (!surface) detach(attached);
  return surface;
}

void SimFramebuffer::detach(const FramebufferConsumer& consumer) {
  std::shared_ptr<Attachment> attachment;
  {
    std::lock_guard guard(lock_);
    if (!attachment_ || attachment_->consumer.get() != &consumer) return;
    attachment = std::move(attachment_);
  }
  try {
    client_->detach();
  } catch (const virtual_sim::DeviceError&) {
    // A device that is gone sends nothing more, which is all detaching asks.
  }
  end(attachment);
}

// After this no callback of the attachment starts: one running on another
// thread is waited for.
void SimFramebuffer::end(const std::shared_ptr<Attachment>& attachment) {
  std::shared_ptr<FramebufferConsumer> consumer;
  std::shared_ptr<DispatchQueue> queue;
  {
    std::lock_guard guard(attachment->lock);
    consumer = std::move(attachment->consumer);
  }
  {
    std::lock_guard guard(attachment->queueLock);
    queue = std::move(attachment->queue);
  }
  // Let go outside the lock: the last owner of the queue runs its remaining
  // tasks, which take the lock.
}

} // namespace vemra::platform::sim
