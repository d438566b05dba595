#pragma once

#include <asio/io_context.hpp>
#include <asio/post.hpp>

#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <type_traits>

namespace vemra::platform {

// A labelled serial queue: tasks run one at a time, in the order they were
// queued, on the queue's own thread. Timers made on context() fire there too.
// Destruction runs every task already queued, drops armed timers and joins.
class DispatchQueue {
public:
  explicit DispatchQueue(std::string label);
  ~DispatchQueue();
  DispatchQueue(const DispatchQueue&) = delete;
  DispatchQueue& operator=(const DispatchQueue&) = delete;

  const std::string& label() const { return label_; }
  bool isCurrent() const { return std::this_thread::get_id() == thread_.get_id(); }
  asio::io_context& context() { return loop_->context; }

  void async(std::function<void()> task) { asio::post(loop_->context, std::move(task)); }

  // Runs the task on the queue and waits for its result (or exception).
  // Calling it from the queue itself would wait forever, so that throws.
  template <class Task>
  auto sync(Task&& task) -> std::invoke_result_t<Task> {
    requireOtherThread();
    std::packaged_task<std::invoke_result_t<Task>()> packaged(std::forward<Task>(task));
    auto result = packaged.get_future();
    asio::post(loop_->context, [&packaged] { packaged(); });
    return result.get();
  }

private:
  void requireOtherThread() const;

  // Shared with the thread, so a queue released from one of its own tasks
  // keeps its loop alive until the thread leaves it.
  struct Loop {
    asio::io_context context{1};
    asio::executor_work_guard<asio::io_context::executor_type> work{asio::make_work_guard(context)};
  };

  std::string label_;
  std::shared_ptr<Loop> loop_;
  std::thread thread_;
};

} // namespace vemra::platform
