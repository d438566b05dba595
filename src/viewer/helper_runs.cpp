/*
 * Runs helpers side by side up to a fixed number, giving each run a place that its completion
 * handler frees again.
 */
#include "viewer/helper_runs.hpp"

namespace vemra::viewer {

HelperRuns::HelperRuns(const net::any_io_executor& executor, std::string helperPath, std::size_t most)
    : executor_(executor), helperPath_(std::move(helperPath)), most_(most) {}

bool HelperRuns::start(const std::vector<std::string>& arguments, std::chrono::steady_clock::duration deadline,
                       HelperRun::Done done) {
  if (running_.size() >= most_) return false;
  // The empty place is made first because the handler captures it; a start that throws gives it
  // back below.
  const auto place = running_.insert(running_.end(), nullptr);
  try {
    // The run outlives its place here: its own handler holds it while it answers.
    *place = HelperRun::start(executor_, helperPath_, arguments, deadline,
                              [this, place, done = std::move(done)](HelperRun::Outcome outcome) {
                                // The place is freed before done is called, so done can start
                                // another run even when most_ is 1.
                                running_.erase(place);
                                done(std::move(outcome));
                              });
  } catch (...) {
    running_.erase(place);
    throw;
  }
  return true;
}

void HelperRuns::stop() {
  for (const auto& run : running_) run->stop();
  running_.clear();
}

} // namespace vemra::viewer
