/*
 * Answers callers with the helper's JSON list or an error object, sharing one helper run among
 * those that ask while it is going. list() starts a run if none is under way and queues the
 * callback; when the run ends, listOf() judges its outcome and answerAll() gives the whole queue
 * the same result.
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
  // With exceptions off, malformed output gives a discarded value, for which is_object() is false.
  auto list = nlohmann::json::parse(outcome.output, nullptr, false);
  if (list.is_object() && list.contains("devices")) return list;
  return failure(outcome.lastError.empty() ? "The helper's list " + outcome.status + " without a list."
                                           : outcome.lastError);
}

} // namespace

DeviceLister::DeviceLister(const net::any_io_executor& executor, std::string helperPath)
    : runs_(executor, std::move(helperPath), 1) {}

DeviceLister::~DeviceLister() { stop(); }

void DeviceLister::list(Answer answer) {
  if (stopped_) {
    answer(failure("The viewer is stopping."));
    return;
  }
  if (runs_.running() == 0 && !start()) {
    answer(failure("The viewer could not start the helper to list the simulators."));
    return;
  }
  waiting_.push_back(std::move(answer));
}

bool DeviceLister::start() {
  try {
    return runs_.start({"list"}, deadline, [this](const HelperRun::Outcome& outcome) { answerAll(listOf(outcome)); });
  } catch (const std::system_error&) {
    return false;
  }
}

void DeviceLister::answerAll(const nlohmann::json& result) {
  // The queue is emptied before the first callback runs, so a callback that calls list() again
  // does not change the vector being walked.
  for (Answer& answer : std::exchange(waiting_, {})) answer(result);
}

void DeviceLister::stop() {
  stopped_ = true;
  runs_.stop();
  answerAll(failure("The viewer is stopping."));
}

} // namespace vemra::viewer
