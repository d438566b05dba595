/*
 * Loads the library and looks up a device under each mix of the two logging switches, then
 * compares what reached standard error.
 */
#include "platform/sim/sim_simulator_library.hpp"
#include "support/stderr_capture.hpp"
#include "support/virtual_device_set.hpp"

#include <gtest/gtest.h>

namespace vemra::platform::sim {
namespace {

// The library speaks on standard error only when asked, and its debug lines
// only with debug on too.
TEST(SimLogger, WritesTheLibrarysLinesOnlyWhenAsked) {
  struct Case {
    bool toStandardError;
    bool debug;
    bool expectDebugLines;
  };
  // All four combinations are here. Standard error without debug stays silent too, since a
  // successful load and lookup have only debug lines to write.
  const Case cases[] = {{false, false, false}, {true, false, false}, {false, true, false}, {true, true, true}};
  test::VirtualDeviceSet devices;
  const auto udid = devices.create();
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "stderr " << c.toStandardError << " debug " << c.debug);
    SimSimulatorLibrary library;
    const auto logger = library.createLogger(c.toStandardError, c.debug);
    // Spans just the load and the lookup; stop() returns the text before the checks start, so
    // later output is not counted.
    test::StderrRecording recording;
    library.loadFrameworks(*logger);
    ASSERT_TRUE(library.createControl(*logger)->simulator(udid));
    const auto text = recording.stop();
    if (c.expectDebugLines) {
      EXPECT_NE(text.find("[virtual-sim] debug: Loaded the virtual simulator runtime from "), std::string::npos);
      EXPECT_NE(text.find("[virtual-sim] debug: Using the device set "), std::string::npos);
      EXPECT_EQ(text.back(), '\n');
    } else {
      EXPECT_EQ(text, "");
    }
  }
}

} // namespace
} // namespace vemra::platform::sim
