#include "helper/log.hpp"

#include "helper/fd_write.hpp"

#include <mutex>
#include <string>
#include <unistd.h>

namespace vemra::Log {
namespace {

std::mutex& lock() {
  static std::mutex instance; // created once, even when the first calls race
  return instance;
}

void write(std::string_view level, std::string_view message) {
  std::string line;
  line.reserve(21 + level.size() + message.size());
  line.append("[vemra-sim-helper] ").append(level).append(": ").append(message).push_back('\n');
  const std::lock_guard guard(lock());
  // A closed or broken standard error fails at once: nothing to report it to.
  writeAll(STDERR_FILENO, line.data(), line.size());
}

} // namespace

void info(std::string_view message) { write("info", message); }
void warn(std::string_view message) { write("warn", message); }
void error(std::string_view message) { write("error", message); }

} // namespace vemra::Log
