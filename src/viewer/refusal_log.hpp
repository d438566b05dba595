#pragma once

#include "viewer/beast.hpp"
#include "viewer/log.hpp"

#include <map>
#include <string>

namespace vemra::viewer {

// The log's lines about refused requests, limited per peer address: anyone
// who can reach the viewer can make it refuse requests as fast as it can
// send them, and each would otherwise be a line. A peer's first few
// refusals of each interval are written; of the rest, one count per
// interval.
class RefusalLog {
public:
  static constexpr std::size_t linesPerInterval = 5;
  static constexpr auto interval = std::chrono::seconds(5);
  // Beyond this many peers with refusals in the last interval, the others
  // share one budget.
  static constexpr std::size_t peersTracked = 1024;

  explicit RefusalLog(const net::any_io_executor& executor) : timer_(executor) {}

  // Logs (or counts) `line`, a refusal of a request from `peer`.
  void refused(const net::ip::address& peer, const std::string& line);
  // Says what is held back now, and stops the timer.
  void stop();

private:
  void sayHeldBack();
  void sayHeldBackLater();

  std::map<net::ip::address, LogBudget> budgets_;
  LogBudget others_{linesPerInterval, interval};
  net::steady_timer timer_;
  bool timerArmed_ = false;
};

} // namespace vemra::viewer
