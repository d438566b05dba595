/*
 * Shares one run of the helper's "list" command among the callers that ask while it runs. list()
 * queues the answer and starts a run when none is under way; the run's callback or stop() then
 * calls answerAll(), which empties the queue. What a caller gets is either the list or an object
 * with an error text.
 */
#include "viewer/device_lister.hpp"

#include <system_error>

namespace vemra::viewer {
namespace {

nlohmann::json failure(const std::string& why) { return {{"error", why}}; }

nlohmann::json listOf(const HelperRun::Outcome& outcome) {
  if (outcome.late)
    return failure("The simulators were not listed within " + std::to_string(DeviceLister::deadline.count()) +
                   " seconds.");
  auto list = nlohmann::json::parse(outcome.output, nullptr, false);
  // Output that is not JSON parses to a discarded value, which is no object, so it ends in the
  // failure below.
  if (list.is_object() && list.contains("devices")) return list;
  return failure(outcome.lastError.empty() ? "The helper's list " + outcome.status + " without a list."
                                           : outcome.lastError);
}

} // namespace

DeviceLister::DeviceLister(const net::any_io_executor& executor, std::string helperPath)
    : executor_(executor), helperPath_(std::move(helperPath)) {}

DeviceLister::~DeviceLister() { stop(); }

void DeviceLister::list(Answer answer) {
  if (stopped_) {
    answer(failure("The viewer is stopping."));
    return;
  }
  if (!running_) start();
  if (running_)
    waiting_.push_back(std::move(answer));
  else
    answer(failure("The viewer could not start the helper to list the simulators."));
}

void DeviceLister::start() {
  try {
    running_ = HelperRun::start(executor_, helperPath_, {"list"}, deadline,
                                [this](const HelperRun::Outcome& outcome) { answerAll(listOf(outcome)); });
  } catch (const std::system_error&) {}
}

void DeviceLister::answerAll(const nlohmann::json& result) {
  // The run and the queue are let go before the first answer is called, so an answer that calls
  // list() again can start a new run with a new queue.
  running_.reset();
  for (Answer& answer : std::exchange(waiting_, {})) answer(result);
}

void DeviceLister::stop() {
  // Set first, so that an answer called below cannot start another listing.
  stopped_ = true;
  if (!running_) return;
  running_->stop();
  answerAll(failure("The viewer is stopping."));
}

} // namespace vemra::viewer
