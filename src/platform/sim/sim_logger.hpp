#pragma once

#include "platform/simulator_library.hpp"

#include <string_view>

namespace vemra::platform::sim {

// The library's own log: "[virtual-sim] <level>: <message>" lines on
// standard error, when the helper asked for them.
class SimLogger : public SystemLogger {
public:
  enum class Level { info, debug };
  SimLogger(bool toStandardError, bool debug) : toStandardError_(toStandardError), debug_(debug) {}

  void log(Level level, std::string_view message) const;
  // Logs through `logger` when it is one of ours (a fake's logger is silent).
  static void log(const SystemLogger& logger, Level level, std::string_view message);

private:
  bool toStandardError_;
  bool debug_;
};

} // namespace vemra::platform::sim
