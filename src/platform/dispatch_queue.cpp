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
    : label_(std::move(label)), work_(asio::make_work_guard(context_)) {
  thread_ = std::thread([this] {
    pthread_setname_np(pthread_self(), threadName(label_).c_str());
    context_.run();
  });
}

DispatchQueue::~DispatchQueue() {
  asio::post(context_, [this] { context_.stop(); });
  work_.reset();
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
