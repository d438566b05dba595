#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace vemra::viewer {

// Where the log's lines go: a bounded queue in memory, written out to a
// descriptor by a thread of its own. The serving thread never waits on the
// log: a standard error that is a full pipe nobody reads, or a slow
// terminal, only makes lines wait here, and once capacity bytes wait the
// further lines are dropped and counted; the count is written once the
// descriptor takes lines again.
class LogSink {
public:
  static constexpr std::size_t defaultCapacity = 256 * 1024;

  explicit LogSink(int fd, std::size_t capacity = defaultCapacity);
  // Waits up to flushLimit for what waits to be written, then lets go of
  // the writing thread (a descriptor that never takes anything again must
  // not keep the viewer from ending).
  ~LogSink();
  LogSink(const LogSink&) = delete;
  LogSink& operator=(const LogSink&) = delete;

  static constexpr auto flushLimit = std::chrono::seconds(1);

  // Queues `line` (with its line feed); never blocks.
  void write(std::string line);
  // Waits up to `limit` until every queued line is written; true if it was.
  bool flush(std::chrono::milliseconds limit);
  std::size_t dropped() const;

private:
  struct Shared;
  static void run(std::shared_ptr<Shared> shared);
  std::shared_ptr<Shared> shared_;
};

// How many lines of one source (a peer's refusals, a page's helper) the log
// takes: the first `burst` lines of each `interval`; the others are held back
// and only counted, and the count is said once per interval.
class LogBudget {
public:
  using Clock = std::chrono::steady_clock;

  LogBudget(std::size_t burst, Clock::duration interval) : burst_(burst), interval_(interval) {}

  // Whether a line that comes at `now` is written. When a new interval has
  // begun, `heldBack` is set to the lines held back before it (to be said
  // first), else to 0.
  bool take(Clock::time_point now, std::size_t& heldBack);
  // The lines held back and not yet said; they count as said from here on.
  std::size_t takeHeldBack();
  std::size_t heldBack() const { return heldBack_; }
  Clock::time_point lastUsed() const { return start_; }

private:
  std::size_t burst_;
  Clock::duration interval_;
  Clock::time_point start_{};
  std::size_t used_ = 0;
  std::size_t heldBack_ = 0;
  bool started_ = false;
};

namespace Log {

// One line "[vemra-sim-viewer] <level>: <message>\n" for standard error,
// through one LogSink that lives as long as the process.
void info(std::string_view message);
void warn(std::string_view message);
void error(std::string_view message);
// Before the viewer ends: waits a little for the queued lines.
void flush();

} // namespace Log
} // namespace vemra::viewer
