#pragma once

#include "platform/process_table.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace vemra {

// One boot of a simulator, told apart from the next by its launchd_sim: the
// process and the time it started. A simulator that shuts down and boots
// again between two looks at its state is booted both times, but not by the
// same boot.
struct SimulatorBoot {
  std::int32_t launchdPid = 0;
  std::optional<platform::ProcessStartTime> started;

  // The boot the simulator `udid` runs now: its newest launchd_sim. Absent
  // when none runs.
  static std::optional<SimulatorBoot> current(const platform::ProcessTable& processes, const std::string& udid);

  // The same process, started at the same time as far as two readings of
  // its start can tell (they may differ by a little where the platform
  // works the time out from its clocks).
  bool sameAs(const SimulatorBoot& other) const;
};

} // namespace vemra
