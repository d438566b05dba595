/*
 * Runs a step on a detached thread and waits on its future; the thread shares the promise, which
 * so outlives a timed-out call.
 */
#include "helper/finishes_by.hpp"

#include <future>
#include <memory>
#include <thread>

namespace vemra {

bool finishesBy(std::chrono::steady_clock::time_point deadline, std::function<void()> step) {
  auto finished = std::make_shared<std::promise<void>>();
  const std::future<void> done = finished->get_future();
  std::thread([step = std::move(step), finished] {
    step();
    finished->set_value();
  }).detach();
  return done.wait_until(deadline) == std::future_status::ready;
}

} // namespace vemra
