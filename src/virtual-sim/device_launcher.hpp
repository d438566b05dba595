#pragma once

#include "virtual-sim/device_set.hpp"

#include <chrono>
#include <filesystem>

namespace vemra::virtual_sim {

// Starts and stops device processes. Failures throw DeviceError with the
// text to show.
namespace DeviceLauncher {

inline constexpr std::chrono::seconds bootLimit{30};
inline constexpr std::chrono::seconds shutdownLimit{15};

// Starts `launchd` (the launchd_sim executable) for a shut-down device and
// returns once its socket answers and its surface exists. The process runs
// in a session of its own with its standard error in the device's log.
void boot(const DeviceRecord& device, const std::filesystem::path& launchd, bool animate);
// Stops a running device (SIGTERM, then SIGKILL after shutdownLimit) and
// returns once its process is gone.
void shutdown(const DeviceRecord& device);

} // namespace DeviceLauncher

} // namespace vemra::virtual_sim
