#pragma once

#include "platform/simulator.hpp"

#include <string>
#include <vector>

namespace vemra::platform {

// The library's view of the default device set. Abstract so lookups can be
// tested with simulators in any state.
class SimulatorControl {
public:
  virtual ~SimulatorControl() = default;
  // The identifier is compared exactly; null when the set has no such simulator.
  virtual SimulatorRef simulator(const std::string& udid) = 0;
  // Every simulator of the set, in no particular order; one that is still
  // being made or already deleted may be missing.
  virtual std::vector<SimulatorRef> simulators() = 0;
};

} // namespace vemra::platform
