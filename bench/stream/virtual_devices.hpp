#pragma once

#include "virtual-sim/device_set.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vemra::bench {

// A device set of its own in a temporary folder, named to the tools through
// the environment, with two 1170x2532 phones at scale 3 booted from the
// start (the helper holds input back until a device is 10 s old): one
// animated (it changes every frame and logs each change), one still.
// Destroying it shuts the devices down and removes the folder.
class VirtualDevices {
public:
  VirtualDevices();
  ~VirtualDevices();
  VirtualDevices(const VirtualDevices&) = delete;
  VirtualDevices& operator=(const VirtualDevices&) = delete;

  const virtual_sim::DeviceRecord& animated() const { return *animated_; }
  const virtual_sim::DeviceRecord& still() const { return *still_; }

  const std::filesystem::path& folder() const { return folder_; }
  // A program built beside this one.
  static std::filesystem::path binary(const std::string& name);

private:
  virtual_sim::DeviceRecord boot(const std::string& name, bool animate);
  // Shuts the booted devices down and removes the folder.
  void shutDown();

  std::filesystem::path folder_;
  std::optional<virtual_sim::DeviceRecord> animated_;
  std::optional<virtual_sim::DeviceRecord> still_;
};

} // namespace vemra::bench
