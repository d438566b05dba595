#pragma once

#include <asio/io_context.hpp>
#include <asio/post.hpp>

#include <functional>
#include <future>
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
  asio::io_context& context() { return context_; }

  void async(std::function<void()> task) { asio::post(context_, std::move(task)); }

  // Runs the task on the queue and waits for its result (or exception).
  // Calling it from the queue itself would wait forever, so that throws.
  template <class Task>
  auto sync(Task&& task) -> std::invoke_result_t<Task> {
    requireOtherThread();
    std::packaged_task<std::invoke_result_t<Task>()> packaged(std::forward<Task>(task));
    auto result = packaged.get_future();
    asio::post(context_, [&packaged] { packaged(); });
    return result.get();
  }

private:
  void requireOtherThread() const;

  std::string label_;
  asio::io_context context_{1};
  asio::executor_work_guard<asio::io_context::executor_type> work_;
  std::thread thread_;
};

} // namespace vemra::platform
