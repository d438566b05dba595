/*
 * Queues log lines under a mutex and writes them out on a detached thread, which gives up the lock
 * around the write so that callers can go on queueing. One condition variable serves both
 * directions: new lines and the ending wake the thread, and each finished write wakes flush().
 * LogBudget stands apart: a counter without a lock that decides whether a line is logged.
 */
#include "viewer/log.hpp"

#include <cerrno>
#include <poll.h>
#include <unistd.h>

namespace vemra::viewer {

// Owned jointly by the sink and its thread, so it outlives whichever goes first. `bytes` counts
// queued lines, not the one being written; `droppedUnsaid` returns to zero when its count is
// reported, `droppedTotal` never does.
struct LogSink::Shared {
  int fd;
  std::size_t capacity;
  std::mutex lock;
  std::condition_variable changed;
  std::deque<std::string> lines;
  std::size_t bytes = 0;
  std::size_t droppedTotal = 0;
  std::size_t droppedUnsaid = 0;
  bool writing = false;
  bool ending = false;
};

LogSink::LogSink(int fd, std::size_t capacity) : shared_(std::make_shared<Shared>()) {
  shared_->fd = fd;
  shared_->capacity = capacity;
  std::thread(run, shared_).detach();
}

LogSink::~LogSink() {
  flush(std::chrono::duration_cast<std::chrono::milliseconds>(flushLimit));
  {
    const std::lock_guard guard(shared_->lock);
    shared_->ending = true;
  }
  shared_->changed.notify_all();
  // The thread holds its own share of the state and ends by itself once the
  // descriptor takes its last line, or with the process.
}

void LogSink::write(std::string line) {
  {
    const std::lock_guard guard(shared_->lock);
    // A line is dropped whole, and a shorter one may still fit: with capacity 100 and 90 bytes
    // waiting, 20 bytes are refused and 10 are taken.
    if (shared_->bytes + line.size() > shared_->capacity) {
      ++shared_->droppedTotal;
      ++shared_->droppedUnsaid;
      return;
    }
    shared_->bytes += line.size();
    shared_->lines.push_back(std::move(line));
  }
  shared_->changed.notify_all();
}

bool LogSink::flush(std::chrono::milliseconds limit) {
  std::unique_lock guard(shared_->lock);
  // An empty queue is not enough: the last line has left it while it is still being written.
  return shared_->changed.wait_for(guard, limit, [&] {
    return shared_->lines.empty() && !shared_->writing && shared_->droppedUnsaid == 0;
  });
}

std::size_t LogSink::dropped() const {
  const std::lock_guard guard(shared_->lock);
  return shared_->droppedTotal;
}

void LogSink::run(std::shared_ptr<Shared> shared) {
  std::unique_lock guard(shared->lock);
  while (true) {
    shared->changed.wait(guard, [&] { return shared->ending || !shared->lines.empty() || shared->droppedUnsaid > 0; });
    if (shared->lines.empty() && shared->droppedUnsaid == 0) return; // ending with nothing left
    std::string text;
    if (!shared->lines.empty()) {
      text = std::move(shared->lines.front());
      shared->lines.pop_front();
      shared->bytes -= text.size();
    } else {
      // Said once the queue has drained: the descriptor takes lines again.
      text = "[vemra-sim-viewer] warn: " + std::to_string(shared->droppedUnsaid) +
             " log lines were dropped while standard error did not take them.\n";
      shared->droppedUnsaid = 0;
    }
    shared->writing = true;
    guard.unlock();
    std::string_view rest = text;
    while (!rest.empty()) {
      const ssize_t written = ::write(shared->fd, rest.data(), rest.size());
      if (written > 0) {
        rest.remove_prefix(static_cast<std::size_t>(written));
      } else if (written < 0 && errno == EAGAIN) {
        // A full non-blocking descriptor: waiting without a limit holds up this thread alone.
        pollfd entry{.fd = shared->fd, .events = POLLOUT, .revents = 0};
        ::poll(&entry, 1, -1);
      } else if (written < 0 && errno == EINTR) {
        continue;
      } else {
        break; // a log that cannot be written is not worth failing for
      }
    }
    guard.lock();
    shared->writing = false;
    shared->changed.notify_all();
  }
}

// An interval starts with the first line after the previous one ran out, not on a fixed beat. With
// a burst of 3 in 10 seconds, lines at 0, 1 and 2 are written, those at 4 and 5 held back, and one
// at 12 is written with heldBack 2.
bool LogBudget::take(Clock::time_point now, std::size_t& heldBack) {
  heldBack = 0;
  if (!started_ || now - start_ >= interval_) {
    started_ = true;
    start_ = now;
    used_ = 0;
    heldBack = takeHeldBack();
  }
  if (used_ < burst_) {
    ++used_;
    return true;
  }
  ++heldBack_;
  return false;
}

std::size_t LogBudget::takeHeldBack() {
  const std::size_t count = heldBack_;
  heldBack_ = 0;
  return count;
}

namespace Log {
namespace {

LogSink& sink() {
  // Never destroyed: the lines of static destructors still have a place.
  static LogSink* const sink = new LogSink(STDERR_FILENO);
  return *sink;
}

void line(std::string_view level, std::string_view message) {
  std::string text = "[vemra-sim-viewer] ";
  text.append(level).append(": ").append(message).push_back('\n');
  sink().write(std::move(text));
}

} // namespace

void info(std::string_view message) { line("info", message); }
void warn(std::string_view message) { line("warn", message); }
void error(std::string_view message) { line("error", message); }
void flush() { sink().flush(std::chrono::duration_cast<std::chrono::milliseconds>(LogSink::flushLimit)); }

} // namespace Log
} // namespace vemra::viewer
