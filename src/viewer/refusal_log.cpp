/*
 * Writes refusals to the log through one budget per peer address, or through a shared one when the
 * table of peers is full. A refusal that is not written is counted in its budget; the count comes
 * out when a later refusal's take() reports it, when the timer fires, or at stop().
 */
#include "viewer/refusal_log.hpp"

namespace vemra::viewer {
namespace {

void sayCount(std::size_t count, const std::string& whose) {
  Log::warn("Refused " + std::to_string(count) + " more request" + (count == 1 ? "" : "s") + " from " + whose +
            " (not each logged).");
}

} // namespace

void RefusalLog::refused(const net::ip::address& peer, const std::string& line) {
  const auto now = LogBudget::Clock::now();
  auto found = budgets_.find(peer);
  if (found == budgets_.end() && budgets_.size() >= peersTracked) {
    // A budget that still holds a count stays, as erasing it would lose the count. `found` is the
    // end iterator here, which erasing from a std::map leaves valid.
    std::erase_if(budgets_, [&](const auto& entry) {
      return entry.second.heldBack() == 0 && now - entry.second.lastUsed() >= interval;
    });
  }
  if (found == budgets_.end() && budgets_.size() < peersTracked) {
    found = budgets_.emplace(peer, LogBudget(linesPerInterval, interval)).first;
  }
  LogBudget& budget = found == budgets_.end() ? others_ : found->second;
  const std::string whose = found == budgets_.end() ? "other peers" : peer.to_string();
  std::size_t heldBack = 0;
  const bool write = budget.take(now, heldBack);
  if (heldBack > 0) sayCount(heldBack, whose);
  if (write) {
    Log::warn(line);
  } else {
    sayHeldBackLater();
  }
}

void RefusalLog::sayHeldBackLater() {
  // One wait serves all budgets; refusals that come while it runs do not push it back.
  if (timerArmed_) return;
  timerArmed_ = true;
  timer_.expires_after(interval);
  timer_.async_wait([this](beast::error_code error) {
    timerArmed_ = false;
    // A cancelled wait arrives with an error and says nothing: stop() writes the counts itself.
    if (!error) sayHeldBack();
  });
}

void RefusalLog::sayHeldBack() {
  for (auto& [peer, budget] : budgets_) {
    if (const std::size_t count = budget.takeHeldBack()) sayCount(count, peer.to_string());
  }
  if (const std::size_t count = others_.takeHeldBack()) sayCount(count, "other peers");
}

void RefusalLog::stop() {
  timer_.cancel();
  sayHeldBack();
}

} // namespace vemra::viewer
