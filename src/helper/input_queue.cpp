/*
 * Passes commands between threads through a deque under one mutex; a waiting take() sleeps on a
 * condition variable until offer(), finish() or a stop request wakes it.
 */
#include "helper/input_queue.hpp"

namespace vemra {

InputQueue::Offer InputQueue::offer(InputCommand command) {
  {
    const std::lock_guard guard(lock_);
    if (finished_) return Offer::finished;
    if (commands_.size() >= capacity) return Offer::dropped;
    commands_.push_back(std::move(command));
  }
  available_.notify_one();
  return Offer::queued;
}

std::optional<InputCommand> InputQueue::take(std::stop_token stop) {
  std::unique_lock guard(lock_);
  available_.wait(guard, stop, [this] { return !commands_.empty() || finished_; });
  // A stop request wins even when commands are left; otherwise an empty queue here means finish()
  // was called.
  if (stop.stop_requested() || commands_.empty()) return std::nullopt;
  InputCommand command = std::move(commands_.front());
  commands_.pop_front();
  return command;
}

void InputQueue::finish() {
  {
    const std::lock_guard guard(lock_);
    finished_ = true;
  }
  available_.notify_all();
}

} // namespace vemra
