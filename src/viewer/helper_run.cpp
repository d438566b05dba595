/*
 * Gathers a child's output and last error line into one Outcome and hands it to `done` at most
 * once. The child's end and the deadline timer race for that: the first to reach finish() takes
 * the callback.
 */
#include "viewer/helper_run.hpp"

namespace vemra::viewer {
namespace {

constexpr std::string_view errorPrefix = "[vemra-sim-helper] error: ";

} // namespace

std::shared_ptr<HelperRun> HelperRun::start(const net::any_io_executor& executor, const std::string& path,
                                            const std::vector<std::string>& arguments,
                                            std::chrono::steady_clock::duration deadline, Done done) {
  std::shared_ptr<HelperRun> run(new HelperRun(executor, std::move(done)));
  // Weak, because the run owns the child and the child keeps these handlers: a strong pointer
  // would tie both into a cycle.
  const std::weak_ptr<HelperRun> weak = run;
  HelperChild::Events events;
  events.output = [weak](std::span<const std::uint8_t> bytes) {
    if (const auto self = weak.lock()) self->outcome_.output.append(bytes.begin(), bytes.end());
  };
  events.errorLine = [weak](const std::string& line) {
    if (const auto self = weak.lock())
      self->outcome_.lastError = line.starts_with(errorPrefix) ? line.substr(errorPrefix.size()) : line;
  };
  events.ended = [weak](const std::string& status) {
    const auto self = weak.lock();
    if (!self) return;
    self->outcome_.status = status;
    self->outcome_.succeeded = self->helper_->succeeded();
    self->finish();
  };
  run->helper_ = HelperChild::start(executor, path, arguments, std::move(events));
  // The timer's handler holds the run until it was answered.
  run->timer_.expires_after(deadline);
  run->timer_.async_wait([run](beast::error_code error) {
    if (error) return;
    run->helper_->stop();
    run->outcome_.late = true;
    run->finish();
  });
  return run;
}

void HelperRun::stop() {
  // Cleared first, so that neither the child's end nor the deadline can reach the caller from here
  // on.
  done_ = nullptr;
  helper_->stop();
  timer_.cancel();
}

void HelperRun::finish() {
  timer_.cancel();
  // Emptied before the call: a deadline handler already queued when the helper ended then finds
  // nothing to call.
  if (const Done done = std::exchange(done_, nullptr)) done(std::move(outcome_));
}

} // namespace vemra::viewer
