/*
 * Ends a stream's parts in a fixed order and gives up at the first that overruns the deadline.
 */
#include "helper/stream_components.hpp"

#include "helper/finishes_by.hpp"
#include "helper/log.hpp"

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace vemra {

bool StreamComponents::stop(std::chrono::steady_clock::time_point deadline) const {
  std::vector<std::pair<std::string, std::function<void()>>> steps;
  // Each step owns a reference, so its part outlives this call if the step is still running.
  if (pump) steps.emplace_back("Stopping the video", [pump = pump] { pump->stop(); });
  if (input) steps.emplace_back("Stopping the input", [input = input] { input->stop(); });
  if (link) {
    steps.emplace_back("Detaching from the screen", [link = link] { link->stop(); });
  }
  for (auto& [what, step] : steps) {
    // The deadline is a point in time: what one step uses up is lost to the next.
    if (!finishesBy(deadline, std::move(step))) {
      Log::warn(what + " did not finish in time; ending without it.");
      return false;
    }
  }
  return true;
}

} // namespace vemra
