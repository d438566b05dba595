/*
 * Wraps each record of the device set in a simulator of its own; a UDID without a record gives
 * null, and unreadable folders are passed on with their reasons instead of failing the listing.
 */
#include "platform/sim/sim_simulator_control.hpp"

#include "platform/sim/sim_simulator.hpp"

namespace vemra::platform::sim {

SimulatorRef SimSimulatorControl::simulator(const std::string& udid) {
  auto record = set_.find(udid);
  if (!record) return nullptr;
  return std::make_shared<SimSimulator>(std::move(*record));
}

SimulatorListing SimSimulatorControl::simulators() {
  virtual_sim::DeviceListing listing = set_.listing();
  SimulatorListing found;
  for (auto& record : listing.records) found.simulators.push_back(std::make_shared<SimSimulator>(std::move(record)));
  for (auto& folder : listing.unreadable)
    found.unreadable.push_back({folder.folder.string(), std::move(folder.reason)});
  return found;
}

} // namespace vemra::platform::sim
