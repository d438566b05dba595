#pragma once

#include "platform/framebuffer.hpp"
#include "virtual-sim/device_client.hpp"

#include <memory>
#include <mutex>

namespace vemra::platform::sim {

// A device's main-screen framebuffer over a control connection of its own.
// The device's notices arrive on the connection's reader thread and are
// posted from there to the consumer's queue.
class SimFramebuffer : public Framebuffer {
public:
  explicit SimFramebuffer(std::unique_ptr<virtual_sim::DeviceClient> client) : client_(std::move(client)) {}
  ~SimFramebuffer() override;

  SurfaceRef attach(std::shared_ptr<FramebufferConsumer> consumer, std::shared_ptr<DispatchQueue> queue) override;
  void detach(const FramebufferConsumer& consumer) override;

  // One attached consumer; shared with the tasks posted for it, which call it
  // only while it is still attached.
  struct Attachment {
    // Held while a callback runs; recursive so that a callback may detach.
    std::recursive_mutex lock;
    std::shared_ptr<FramebufferConsumer> consumer;
    // Guards `queue` alone: the connection's reader posts through it without
    // waiting for a callback, which may itself be waiting for that reader.
    std::mutex queueLock;
    std::shared_ptr<DispatchQueue> queue;
  };

private:
  void end(const std::shared_ptr<Attachment>& attachment);

  std::unique_ptr<virtual_sim::DeviceClient> client_;
  std::mutex lock_; // guards attachment_
  std::shared_ptr<Attachment> attachment_;
};

} // namespace vemra::platform::sim
