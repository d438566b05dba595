#pragma once

#include "support/running_child.hpp"
#include "support/virtual_device_set.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace vemra::test {

// The stream command as a parent application runs it: the real helper
// streaming a device of the test's own virtual device set, its output read
// back. Waits are generous polls; nothing is timed.
class StreamFixture : public testing::Test {
protected:
  static constexpr std::chrono::seconds patience{60}; // for anything the helper has to do; far above what it needs

  // A booted device that takes input at once: a freshly booted one on the
  // default transport would hold input back for its first ten seconds.
  std::string device(NewDevice wanted = {});

  // `vemra-sim-helper stream --udid <udid> options...`, running.
  static std::unique_ptr<RunningChild> stream(const std::string& udid, const std::vector<std::string>& options = {},
                                              OutputPipe output = {}, const StandardDescriptors& descriptors = {});
  static bool waitForKeyFrames(RunningChild& helper, std::size_t n);

  // The helper's end: its status, and the output checked whole: a valid,
  // cleanly decoded stream that starts with `booted` and ends with the
  // `ended` event for `reason`, with `notices` notices between, and one
  // "Stopping: " line.
  static void expectOrderlyEnd(RunningChild& helper, const std::string& reason, std::size_t notices = 0);

  VirtualDeviceSet devices_;
};

} // namespace vemra::test
