/*
 * Takes virtual devices through boot, shutdown, signals and failed starts, and checks what each
 * leaves behind: the process, the control socket and the runtime file. The device record's answer
 * is compared with the process table, since a runtime file alone does not prove that a device
 * runs. Commands go through the tool, while signals are sent to the process directly. After a
 * signal the tests poll, because it is handled in the device's own time.
 */
#include "virtual_device_fixture.hpp"

#include "support/running_child.hpp"
#include "virtual-sim/device_launcher.hpp"

#include <csignal>
#include <fstream>

namespace vemra::virtual_sim::testing {
namespace {

using DeviceLifecycleTest = VirtualDeviceTest;

// The kernel separates the arguments with NUL bytes; they become spaces so that the result reads
// as one line. A process that is gone gives an empty string, as the file cannot be opened.
std::string commandLine(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (char& c : text) c = c == '\0' ? ' ' : c;
  return text;
}

TEST_F(DeviceLifecycleTest, BootRunsALaunchdSimProcessAndShutdownEndsItAndCleansUp) {
  const std::string udid = create();
  const DeviceRecord device = record(udid);
  ASSERT_EQ(runTool({"boot", udid}).status, 0);
  // boot returns only once the device answers and has its surface.
  EXPECT_EQ(device.state(), DeviceState::booted);
  const auto pid = device.processId();
  ASSERT_TRUE(pid.has_value());
  const auto stat = ProcessStat::read(*pid);
  ASSERT_TRUE(stat.has_value());
  EXPECT_EQ(stat->name, "launchd_sim");
  // The udid in the arguments tells this device's process from those of other devices, which share
  // its name.
  EXPECT_NE(commandLine(*pid).find(udid), std::string::npos);
  EXPECT_NE(DeviceClient::connect(device)->attach({}), nullptr);
  EXPECT_NE(runTool({"list"}).out.find(udid + "\tBooted\t"), std::string::npos);

  // A second boot must be refused and leave the running device alone.
  const auto again = runTool({"boot", udid});
  EXPECT_EQ(again.status, 1);
  EXPECT_NE(again.err.find("Unable to boot a device in state Booted."), std::string::npos) << again.err;

  ASSERT_EQ(runTool({"shutdown", udid}).status, 0);
  EXPECT_EQ(device.state(), DeviceState::shutdown);
  // Nothing is polled here: when shutdown returns, the process, its socket and its runtime file
  // must already be gone.
  EXPECT_FALSE(ProcessStat::read(*pid).has_value());
  EXPECT_FALSE(std::filesystem::exists(device.socketPath()));
  EXPECT_FALSE(std::filesystem::exists(device.runtimePath()));
  const auto twice = runTool({"shutdown", udid});
  EXPECT_EQ(twice.status, 1);
  EXPECT_NE(twice.err.find("Unable to shut down a device in state Shutdown."), std::string::npos);
}

TEST_F(DeviceLifecycleTest, SigtermCleansUpLikeShutdown) {
  const DeviceRecord device = boot();
  const auto pid = device.processId();
  ASSERT_TRUE(pid.has_value());
  ::kill(*pid, SIGTERM);
  // kill returns before the device has dealt with the signal, so its end has to be waited for.
  EXPECT_TRUE(eventually([&] { return !ProcessStat::read(*pid).has_value(); }));
  EXPECT_EQ(device.state(), DeviceState::shutdown);
  EXPECT_TRUE(eventually([&] { return !std::filesystem::exists(device.socketPath()); }));
}

TEST_F(DeviceLifecycleTest, AKilledDeviceReadsAsShutdownAndItsStaleSocketDoesNotBlockTheNextBoot) {
  const DeviceRecord device = boot();
  const auto pid = device.processId();
  ASSERT_TRUE(pid.has_value());
  // Connected before the kill, to have a connection that breaks while in use.
  auto client = DeviceClient::connect(device);
  ::kill(*pid, SIGKILL);
  // SIGKILL leaves the device no chance to tidy up. The state has to come from the missing
  // process, since the runtime file checked below still exists.
  EXPECT_TRUE(eventually([&] { return device.state() == DeviceState::shutdown; }));
  EXPECT_TRUE(std::filesystem::exists(device.socketPath())); // left behind
  EXPECT_TRUE(std::filesystem::exists(device.runtimePath()));
  // The client notices: its requests fail instead of hanging.
  EXPECT_THROW(client->textFieldContent(), DeviceError);
  // The socket file is still there, but no process listens behind it, so a new connection must
  // fail too.
  EXPECT_THROW(DeviceClient::connect(device), DeviceError);

  const auto booted = runTool({"boot", device.udid});
  ASSERT_EQ(booted.status, 0) << booted.err;
  EXPECT_EQ(device.state(), DeviceState::booted);
  // A new process has taken over, and the connection below shows that it could bind the same
  // socket path in spite of the old file.
  EXPECT_NE(device.processId(), pid);
  EXPECT_EQ(DeviceClient::connect(device)->textFieldContent(), "");
}

TEST_F(DeviceLifecycleTest, ARuntimeFileNamingAnotherProcessIsNotBooted) {
  const std::string udid = create();
  const DeviceRecord device = record(udid);
  // This test process is alive but is not the device's launchd_sim.
  DeviceRuntime fake;
  fake.pid = ::getpid();
  // The real start ticks make the pid and start time agree with a live process. Comparing those
  // two would therefore accept the file, and the refusal has to rest on which process it is.
  fake.startTicks = ProcessStat::read(fake.pid)->startTicks;
  fake.state = DeviceState::booted;
  DeviceRuntime::write(device.runtimePath(), fake);
  EXPECT_EQ(device.state(), DeviceState::shutdown);
  EXPECT_FALSE(device.processId().has_value());
  // The misleading file must not block a boot either; the booted state checked afterwards belongs
  // to a real device.
  const auto result = runTool({"boot", udid});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(device.state(), DeviceState::booted);
}

TEST_F(DeviceLifecycleTest, ADeviceThatCannotStartFailsBootClearly) {
  const std::string udid = create();
  const DeviceRecord device = record(udid);
  // A folder where the socket belongs makes the socket impossible to bind.
  std::filesystem::create_directories(device.socketPath() / "in-the-way");
  const auto result = runTool({"boot", udid});
  EXPECT_EQ(result.status, 1);
  // The cause has to appear in the output of boot itself, not just a failing status, because the
  // device that met the error is gone by then.
  EXPECT_NE(result.err.find("Could not open the control socket"), std::string::npos) << result.err;
  EXPECT_EQ(device.state(), DeviceState::shutdown);
}

// A caller may leave its standard descriptors closed: the readiness pipe then
// gets one of the low numbers the device's descriptors are moved to, and must
// still reach the device as its readiness descriptor.
TEST_F(DeviceLifecycleTest, BootWorksWhenItsCallerLeftStandardDescriptorsClosed) {
  // A new descriptor gets the lowest free number. With 0 and 1 closed, a pipe made first would get
  // exactly 0 and 1; with just 1 closed, one of its ends would get 1 and the other a number above
  // 2. The sets therefore put the pipe's ends in different places.
  for (const std::vector<int>& closed : {std::vector<int>{0}, {0, 1}, {0, 1, 2}, {1}}) {
    SCOPED_TRACE(::testing::PrintToString(closed));
    const std::string udid = create();
    test::RunningChild tool({test::binary("virtual-sim"), "boot", udid}, {}, {.closed = closed});
    // Beyond the device's own time to boot, it would wait for ever.
    const auto status = tool.waitForExit(DeviceLauncher::bootLimit + std::chrono::seconds(10));
    EXPECT_EQ(status, 0) << tool.err();
    EXPECT_EQ(record(udid).state(), DeviceState::booted);
    set_.remove(udid);
  }
}

} // namespace
} // namespace vemra::virtual_sim::testing
