#pragma once

#include "platform/simulator.hpp"

#include <string>
#include <vector>

namespace vemra::platform {

// A device the set holds that cannot be read, so a listing can say it left it out.
struct UnreadableDevice {
  std::string folder;
  std::string reason; // the system's text, such as "Permission denied"
};

struct SimulatorListing {
  std::vector<SimulatorRef> simulators; // in no particular order
  std::vector<UnreadableDevice> unreadable;
};

// The library's view of the default device set. Abstract so lookups can be
// tested with simulators in any state.
class SimulatorControl {
public:
  virtual ~SimulatorControl() = default;
  // The identifier is compared exactly; null when the set has no such simulator.
  virtual SimulatorRef simulator(const std::string& udid) = 0;
  // Every simulator of the set; one that is still being made or already
  // deleted may be missing. One whose folder is there but cannot be read
  // is missing too, and named among the unreadable.
  virtual SimulatorListing simulators() = 0;
};

} // namespace vemra::platform
