#include "viewer/device_lister.hpp"

#include <system_error>

namespace vemra::viewer {
namespace {

constexpr std::string_view errorPrefix = "[vemra-sim-helper] error: ";

nlohmann::json failure(const std::string& why) { return {{"error", why}}; }

} // namespace

// One run of the helper and the pages waiting for it.
struct DeviceLister::Listing {
  explicit Listing(const net::any_io_executor& executor) : timer(executor) {}
  std::shared_ptr<HelperChild> helper;
  std::vector<Answer> waiting;
  std::string output;
  std::string lastError;
  net::steady_timer timer;
};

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
    running_->waiting.push_back(std::move(answer));
  else
    answer(failure("The viewer could not start the helper to list the simulators."));
}

void DeviceLister::start() {
  auto listing = std::make_shared<Listing>(executor_);
  const std::weak_ptr<Listing> weak = listing;
  HelperChild::Events events;
  events.output = [weak](std::span<const std::uint8_t> bytes) {
    if (const auto held = weak.lock()) held->output.append(bytes.begin(), bytes.end());
  };
  events.errorLine = [weak](const std::string& line) {
    if (const auto held = weak.lock())
      held->lastError = line.starts_with(errorPrefix) ? line.substr(errorPrefix.size()) : line;
  };
  events.ended = [this, weak](const std::string& status) {
    const auto held = weak.lock();
    if (!held || held != running_) return; // answered at its deadline already
    auto list = nlohmann::json::parse(held->output, nullptr, false);
    if (list.is_object() && list.contains("devices"))
      answerAll(held, list);
    else
      answerAll(held, failure(held->lastError.empty() ? "The helper's list " + status + " without a list."
                                                      : held->lastError));
  };
  try {
    listing->helper = HelperChild::start(executor_, helperPath_, {"list"}, std::move(events));
  } catch (const std::system_error&) {
    return;
  }
  listing->timer.expires_after(deadline);
  listing->timer.async_wait([this, weak](beast::error_code error) {
    const auto held = weak.lock();
    if (error || !held || held != running_) return;
    held->helper->stop();
    answerAll(held, failure("The simulators were not listed within " + std::to_string(deadline.count()) + " seconds."));
  });
  running_ = std::move(listing);
}

void DeviceLister::answerAll(const std::shared_ptr<Listing>& listing, const nlohmann::json& result) {
  running_.reset();
  listing->timer.cancel();
  for (Answer& answer : listing->waiting) answer(result);
}

void DeviceLister::stop() {
  stopped_ = true;
  if (!running_) return;
  running_->helper->stop();
  answerAll(running_, failure("The viewer is stopping."));
}

} // namespace vemra::viewer
