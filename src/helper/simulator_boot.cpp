#include "helper/simulator_boot.hpp"

#include <algorithm>

namespace vemra {

std::optional<SimulatorBoot> SimulatorBoot::current(const platform::ProcessTable& processes, const std::string& udid) {
  std::optional<std::int32_t> newest;
  for (const platform::ProcessInfo& process : processes.processesNamed("launchd_sim")) {
    const bool ours = std::any_of(process.arguments.begin(), process.arguments.end(),
                                  [&](const std::string& argument) { return argument.find(udid) != std::string::npos; });
    if (ours && (!newest || process.pid > *newest)) newest = process.pid;
  }
  if (!newest) return std::nullopt;
  return SimulatorBoot{.launchdPid = *newest, .started = processes.startTime(*newest)};
}

} // namespace vemra
