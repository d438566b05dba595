/*
 * Runs one named thread per queue, from construction until a stop task posted by the destructor
 * ends its loop.
 */
#include "platform/dispatch_queue.hpp"

#include "platform/thread_name.hpp"

#include <stdexcept>

namespace vemra::platform {

DispatchQueue::DispatchQueue(std::string label) : label_(std::move(label)), loop_(std::make_shared<Loop>()) {
  thread_ = std::thread([loop = loop_, label = label_] {
    nameCurrentThread(label);
    loop->context.run();
  });
}

DispatchQueue::~DispatchQueue() {
  // Posted rather than called directly, so tasks queued earlier run first; without it, an armed
  // timer would keep run() from returning.
  asio::post(loop_->context, [loop = loop_.get()] { loop->context.stop(); });
  loop_->work.reset();
  if (isCurrent()) {
    thread_.detach(); // the last owner let go from inside a task
  } else {
    thread_.join();
  }
}

void DispatchQueue::requireOtherThread() const {
  if (isCurrent()) throw std::logic_error("sync called on its own queue " + label_);
}

} // namespace vemra::platform
