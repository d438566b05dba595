#pragma once

#include "platform/simulator_control.hpp"
#include "virtual-sim/device_set.hpp"

namespace vemra::platform::sim {

// The virtual simulator's device set. A UDID is found by listing the set,
// never joined into a path.
class SimSimulatorControl : public SimulatorControl {
public:
  explicit SimSimulatorControl(virtual_sim::DeviceSet set) : set_(std::move(set)) {}
  SimulatorRef simulator(const std::string& udid) override;
  // The devices whose record can be read.
  SimulatorListing simulators() override;

private:
  virtual_sim::DeviceSet set_;
};

} // namespace vemra::platform::sim
