/*
 * Formats log messages and writes them straight to standard error with write(). The static log()
 * finds out by a dynamic cast whether it was given a SimLogger.
 */
#include "platform/sim/sim_logger.hpp"

#include <cerrno>
#include <string>
#include <unistd.h>

namespace vemra::platform::sim {

void SimLogger::log(Level level, std::string_view message) const {
  if (!toStandardError_ || (level == Level::debug && !debug_)) return;
  const std::string line =
      std::string("[virtual-sim] ") + (level == Level::debug ? "debug" : "info") + ": " + std::string(message) + "\n";
  // One write per line keeps lines whole among other writers of standard error.
  std::size_t written = 0;
  while (written < line.size()) {
    const auto result = ::write(STDERR_FILENO, line.data() + written, line.size() - written);
    // A signal can interrupt write() before it has written a byte, so that case is tried again;
    // other failures drop the rest of the line.
    if (result < 0 && errno == EINTR) continue;
    if (result <= 0) return;
    // After a partial write the loop resumes at the first unwritten byte: 10 of 30 written leaves
    // 20.
    written += static_cast<std::size_t>(result);
  }
}

void SimLogger::log(const SystemLogger& logger, Level level, std::string_view message) {
  if (const auto* ours = dynamic_cast<const SimLogger*>(&logger)) ours->log(level, message);
}

} // namespace vemra::platform::sim
