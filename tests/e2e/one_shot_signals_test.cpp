// The one-shot commands against a simulator that stopped answering: they may
// wait for it, but a signal ends them at once, as it ends any command.
#include "support/child_process.hpp"
#include "support/running_child.hpp"
#include "support/virtual_device_set.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <string>
#include <vector>

using namespace std::chrono_literals;
using vemra::test::binary;
using vemra::test::RunningChild;

TEST(OneShotSignals, ASignalEndsACommandWaitingForAStoppedSimulator) {
  vemra::test::VirtualDeviceSet devices;
  const std::string udid = devices.createBooted();
  const pid_t device = devices.record(udid).processId().value_or(-1);
  ASSERT_GT(device, 0);
  kill(device, SIGSTOP);
  struct Resumed {
    pid_t pid;
    ~Resumed() { kill(pid, SIGCONT); } // before the set shuts it down
  } resumed{device};
  for (const char* command : {"probe", "screenshot"}) {
    SCOPED_TRACE(command);
    RunningChild helper({binary("vemra-sim-helper"), command, "--udid", udid});
    EXPECT_FALSE(helper.waitForExit(1s).has_value()) << "it did not wait for the simulator\n" << helper.err();
    helper.signal(SIGTERM);
    const auto status = helper.waitForExit(8s);
    ASSERT_TRUE(status.has_value()) << "still running after the signal";
    EXPECT_EQ(*status, 128 + SIGTERM);
    EXPECT_EQ(helper.out(), "");
  }
}
