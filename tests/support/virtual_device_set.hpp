#pragma once

// The virtual simulator for tests and benchmarks: a device set of its own in
// a fresh temporary folder, run by the real `virtual-sim` tool.

#include "support/child_process.hpp"
#include "support/scoped_environment.hpp"
#include "virtual-sim/device_set.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vemra::test {

// What a new device is made of.
struct NewDevice {
  std::string name = "Test Phone";
  std::string size = "1170x2532"; // pixels, portrait
  std::string scale = "3";
  std::vector<std::string> knobs; // "name=value", as `virtual-sim set` takes them
  bool animate = false;           // booted with a screen that changes on every frame
};

// The set is the folder "set" in a temporary folder of its own (so a test can
// put things beside it), named to the tool and to the library through the
// environment for the life of the object (one set at a time per process).
// At the end its running devices are shut down and the temporary folder is
// removed. A tool run that fails throws std::runtime_error with its message.
class VirtualDeviceSet {
public:
  VirtualDeviceSet();
  ~VirtualDeviceSet();
  VirtualDeviceSet(const VirtualDeviceSet&) = delete;
  VirtualDeviceSet& operator=(const VirtualDeviceSet&) = delete;

  const std::filesystem::path& folder() const { return folder_; }
  virtual_sim::DeviceSet devices() const { return virtual_sim::DeviceSet(folder_); }

  // A new device, shut down; its UDID.
  std::string create(const NewDevice& wanted = {});
  // A new device, booted; its UDID.
  std::string createBooted(const NewDevice& wanted = {});
  void boot(const std::string& udid, bool animate = false);
  void shutdown(const std::string& udid);
  // Shuts the device down and deletes it, so that its knobs and its work stop
  // weighing on the devices after it.
  void remove(const std::string& udid);
  virtual_sim::DeviceRecord record(const std::string& udid) const;

  // Runs `virtual-sim arguments...`; its standard output. Throws when it fails.
  static std::string tool(const std::vector<std::string>& arguments, const std::string& input = "");
  // Runs it and returns whatever it did, failure included.
  static ChildResult tryTool(const std::vector<std::string>& arguments, const std::string& input = "");
  // The device's HID journal from line `skip` on, each event without its time.
  static std::vector<nlohmann::json> journal(const std::string& udid, std::size_t skip = 0);

private:
  std::filesystem::path folder_;
  ScopedEnvironment environment_; // names the set to every tool and library run from here
};

// Polls, generously (the machine is slow and shared), until the condition
// holds; false when the limit passed first.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit = std::chrono::seconds(20));

} // namespace vemra::test
