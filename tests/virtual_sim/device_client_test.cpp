#include "support/sanitizers.hpp"
#include "virtual_device_fixture.hpp"

#include <csignal>

namespace vemra::virtual_sim::testing {
namespace {

using DeviceClientTest = VirtualDeviceTest;

// A send that timed out may have left part of its frame on the socket, and
// the device would read the next request as the rest of it: the connection
// ends instead, and the next request fails at once, saying why.
TEST_F(DeviceClientTest, ASendThatFailsPartWayEndsTheConnection) {
  if (test::sanitized) GTEST_SKIP() << "slow: waits out the client's send timeout, a minute, once in the plain build";
  const DeviceRecord device = boot();
  const auto pid = device.processId();
  ASSERT_TRUE(pid.has_value());
  auto client = DeviceClient::connect(device);
  // A stopped device reads nothing: the largest pasteboard fills the
  // socket's buffers, and its send times out part-way.
  ::kill(*pid, SIGSTOP);
  std::string sendError;
  try {
    client->setPasteboard(std::string(maxPasteboardBytes, 'x'));
  } catch (const DeviceError& error) {
    sendError = error.what();
  }
  ::kill(*pid, SIGCONT);
  EXPECT_NE(sendError.find("Could not write to the device's socket"), std::string::npos) << sendError;
  try {
    client->textFieldContent();
    ADD_FAILURE() << "a request went through the cut connection";
  } catch (const DeviceError& error) {
    EXPECT_EQ(error.what(), sendError);
  }
  // The device itself took no harm.
  EXPECT_EQ(DeviceClient::connect(device)->pasteboard(), "");
  EXPECT_EQ(device.state(), DeviceState::booted);
}

} // namespace
} // namespace vemra::virtual_sim::testing
