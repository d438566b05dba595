#include "platform/sim/sim_simulator_control.hpp"

#include "platform/sim/sim_simulator.hpp"

namespace vemra::platform::sim {

SimulatorRef SimSimulatorControl::simulator(const std::string& udid) {
  auto record = set_.find(udid);
  if (!record) return nullptr;
  return std::make_shared<SimSimulator>(std::move(*record));
}

} // namespace vemra::platform::sim
