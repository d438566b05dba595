#pragma once

// The device tests' view of the shared virtual device set: small 390x844
// phones, and the tool's outcome handed back whole so that a test can look
// at a failure.

#include "support/virtual_device_set.hpp"
#include "virtual-sim/device_client.hpp"
#include "virtual-sim/device_set.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vemra::virtual_sim::testing {

using test::eventually;

class VirtualDeviceTest : public ::testing::Test {
protected:
  DeviceSet devices() const { return set_.devices(); }

  // Runs `virtual-sim args...` with `input` on its standard input.
  static test::ChildResult runTool(const std::vector<std::string>& args, const std::string& input = "") {
    return test::VirtualDeviceSet::tryTool(args, input);
  }

  // Creates a device with the given knobs (KNOB=VALUE) and returns its UDID.
  std::string create(const std::vector<std::string>& knobs = {}, const std::string& size = "390x844",
                     const std::string& scale = "2") {
    return set_.create({.size = size, .scale = scale, .knobs = knobs});
  }

  DeviceRecord record(const std::string& udid) const { return set_.record(udid); }

  // Creates and boots a device; returns its record.
  DeviceRecord boot(const std::vector<std::string>& knobs = {}, bool animate = false) {
    return record(set_.createBooted({.size = "390x844", .scale = "2", .knobs = knobs, .animate = animate}));
  }

  test::VirtualDeviceSet set_;
  const std::filesystem::path folder_ = set_.folder();       // the device set
  const std::filesystem::path root_ = folder_.parent_path(); // the temporary folder around it
};

} // namespace vemra::virtual_sim::testing
