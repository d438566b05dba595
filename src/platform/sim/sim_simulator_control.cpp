/*
 * Turns the records of the device set into simulator handles; each lookup makes new handles, so
 * two lookups of one UDID give separate objects with their own records.
 */
#include "platform/sim/sim_simulator_control.hpp"

#include "platform/sim/sim_simulator.hpp"

namespace vemra::platform::sim {

SimulatorRef SimSimulatorControl::simulator(const std::string& udid) {
  auto record = set_.find(udid);
  if (!record) return nullptr;
  return std::make_shared<SimSimulator>(std::move(*record));
}

std::vector<SimulatorRef> SimSimulatorControl::simulators() {
  std::vector<SimulatorRef> found;
  for (auto& record : set_.list()) found.push_back(std::make_shared<SimSimulator>(std::move(record)));
  return found;
}

} // namespace vemra::platform::sim
