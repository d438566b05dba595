#include "helper/log.hpp"

#include "helper/fd_write.hpp"

#include <cerrno>
#include <chrono>
#include <mutex>
#include <string>
#include <unistd.h>

namespace vemra::Log {
namespace {

using namespace std::chrono_literals;

// The longest a line waits for a standard error that nobody reads.
constexpr auto patience = 1s;

// Guarded by lock().
struct StandardError {
  // The rest of a line the deadline cut off; it goes out before any other
  // line, so that no line joins a half one.
  std::string unfinished;
  // The last line ran out of time: until standard error takes it again, a
  // line goes out only if there is room at once.
  bool stuck = false;
};

std::mutex& lock() {
  static std::mutex instance; // created once, even when the first calls race
  return instance;
}

// Never destroyed: threads may still log while the process exits.
StandardError& standardError() {
  static auto* const instance = new StandardError;
  return *instance;
}

// A closed or broken standard error fails at once; one that stays full costs
// the line. Either way there is nothing to report it to.
void write(std::string_view level, std::string_view message) {
  std::string line;
  line.reserve(21 + level.size() + message.size());
  line.append("[vemra-sim-helper] ").append(level).append(": ").append(message).push_back('\n');
  const std::lock_guard guard(lock());
  StandardError& out = standardError();
  const auto now = std::chrono::steady_clock::now();
  const auto deadline = out.stuck ? now : now + patience;
  if (!out.unfinished.empty()) {
    out.unfinished.erase(0, writeSomeBefore(STDERR_FILENO, out.unfinished, deadline));
    if (!out.unfinished.empty() && errno == ETIMEDOUT) {
      out.stuck = true;
      return;
    }
    out.unfinished.clear();
  }
  const std::size_t written = writeSomeBefore(STDERR_FILENO, line, deadline);
  out.stuck = written < line.size() && errno == ETIMEDOUT;
  if (out.stuck && written > 0) out.unfinished = line.substr(written);
}

} // namespace

void info(std::string_view message) { write("info", message); }
void warn(std::string_view message) { write("warn", message); }
void error(std::string_view message) { write("error", message); }

} // namespace vemra::Log
