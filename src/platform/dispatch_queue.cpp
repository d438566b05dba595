#include "platform/dispatch_queue.hpp"

#include <pthread.h>
#include <stdexcept>

namespace vemra::platform {
namespace {

// The OS keeps 15 bytes of a thread name: keep the role, which tells them apart.
std::string threadName(const std::string& label) {
  const std::string prefix = "vemra.sim-helper.";
  const std::string name = label.starts_with(prefix) ? "vsh." + label.substr(prefix.size()) : label;
  return name.substr(0, 15);
}

} // namespace

DispatchQueue::DispatchQueue(std::string label)
    : label_(std::move(label)), loop_(std::make_shared<Loop>()) {
  thread_ = std::thread([loop = loop_, name = threadName(label_)] {
    pthread_setname_np(pthread_self(), name.c_str());
    loop->context.run();
  });
}

DispatchQueue::~DispatchQueue() {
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
