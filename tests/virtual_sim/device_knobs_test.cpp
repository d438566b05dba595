/*
 * Boots virtual devices, turns their fault and behaviour knobs through the command-line tool, and
 * watches the effect through a client connection, the tool's output or the process table. Knobs
 * are given either at boot or with `set` while the device runs, and the tests cover both ways.
 * Where an effect reaches the test later, it is polled for instead of being checked once.
 */
#include "virtual_device_fixture.hpp"

#include <functional>

namespace vemra::virtual_sim::testing {
namespace {

using DeviceKnobsTest = VirtualDeviceTest;

// The message of the DeviceError `call` throws, or "" when it succeeds.
std::string failure(const std::function<void()>& call) {
  try {
    call();
  } catch (const DeviceError& error) {
    return error.what();
  }
  return "";
}

// Walks /proc and keeps the processes whose stat gives both this parent and this name. The result
// is a snapshot, so callers waiting for a child to go have to call it again.
std::vector<pid_t> childrenNamed(pid_t parent, const std::string& name) {
  std::vector<pid_t> children;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string file = entry.path().filename();
    // /proc also holds entries such as "self" and "meminfo", on which std::stoi would throw.
    if (file.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = std::stoi(file);
    const auto stat = ProcessStat::read(pid);
    // A process can end between the listing and the read; its stat is then empty and it is
    // skipped.
    if (stat && stat->parent == parent && stat->name == name) children.push_back(pid);
  }
  return children;
}

TEST_F(DeviceKnobsTest, EachDeviceKnobProducesItsFailure) {
  // One knob can break several calls, so framebuffer-error stands here twice, once for the check
  // and once for attach.
  const struct {
    std::string knob;
    std::function<void(DeviceClient&)> call;
    std::string error;
  } cases[] = {
      {"framebuffer-error", [](DeviceClient& c) { c.checkFramebuffer(); }, "The device's framebuffer is unavailable."},
      {"framebuffer-error", [](DeviceClient& c) { c.attach({}); }, "The device's framebuffer is unavailable."},
      {"hid-connect-fails", [](DeviceClient& c) { c.connectHid(); }, "The device refused the HID connection."},
      {"hid-send-fails",
       [](DeviceClient& c) {
         // Connecting has to succeed even with hid-send-fails on, so that the error seen is that
         // of the send.
         c.connectHid();
         c.sendHid(HidEvent::keyPress(4));
       },
       "The device could not deliver the HID event."},
      {"orientation-unreadable", [](DeviceClient& c) { c.interfaceOrientation(); },
       "The device cannot tell its interface orientation."},
  };
  const DeviceRecord device = boot();
  auto client = DeviceClient::connect(device);
  for (const auto& c : cases) {
    // Each call runs three times on one open client: before, during and after the knob. That shows
    // that `set` reaches existing connections and that clearing it leaves no damage behind.
    EXPECT_EQ(failure([&] { c.call(*client); }), "") << c.knob << " before";
    ASSERT_EQ(runTool({"set", device.udid, c.knob + "=true"}).status, 0);
    EXPECT_EQ(failure([&] { c.call(*client); }), c.error) << c.knob;
    ASSERT_EQ(runTool({"set", device.udid, c.knob + "=false"}).status, 0);
    EXPECT_EQ(failure([&] { c.call(*client); }), "") << c.knob << " after";
  }
  // A send that failed was not played.
  const auto journal = runTool({"hid-log", device.udid}).out;
  // The hid-send-fails case sends three times, and the middle one fails: 3 - 1 = 2 lines in the
  // journal. No other case sends an event.
  EXPECT_EQ(std::count(journal.begin(), journal.end(), '\n'), 2) << journal;
  const auto orientation = runTool({"set", device.udid, "orientation-unreadable=true"});
  const auto printed = runTool({"orientation", device.udid});
  // The tool passes the device's message on behind its own prefix.
  EXPECT_EQ(printed.status, 1);
  EXPECT_EQ(printed.err, "virtual-sim: The device cannot tell its interface orientation.\n");
}

TEST_F(DeviceKnobsTest, NoSurfaceYetUntilTheKnobIsCleared) {
  const DeviceRecord device = boot({"no-surface=true"});
  auto client = DeviceClient::connect(device);
  std::mutex mutex;
  std::shared_ptr<SharedSurface> arrived;
  // Without a surface attach returns null, and the callback brings the surface later. The callback
  // and the polling below share `arrived`, so both take the mutex.
  EXPECT_EQ(client->attach({[&](std::shared_ptr<SharedSurface> s) {
                              std::lock_guard lock(mutex);
                              arrived = std::move(s);
                            },
                            {}}),
            nullptr);
  ASSERT_EQ(runTool({"set", device.udid, "no-surface=false"}).status, 0);
  EXPECT_TRUE(eventually([&] {
    std::lock_guard lock(mutex);
    return arrived != nullptr;
  }));
  // A client that attaches after the surface exists gets it straight from the call.
  EXPECT_NE(DeviceClient::connect(device)->attach({}), nullptr);
}

TEST_F(DeviceKnobsTest, TransportAndTheDtuhiddChild) {
  // The four combinations show that the two knobs are independent: the child process does not
  // decide which transport connectHid reports.
  const struct {
    std::vector<std::string> knobs;
    HidTransport transport;
    std::size_t children;
  } cases[] = {
      {{}, HidTransport::dtuhid, 0},
      {{"transport=indigo"}, HidTransport::indigo, 0},
      {{"transport=indigo", "dtuhidd-child=true"}, HidTransport::indigo, 1},
      {{"dtuhidd-child=true"}, HidTransport::dtuhid, 1},
  };
  for (const auto& c : cases) {
    const DeviceRecord device = boot(c.knobs);
    EXPECT_EQ(DeviceClient::connect(device)->connectHid(), c.transport);
    // Read while the device runs, because the check after the shutdown still needs the number.
    const pid_t pid = device.processId().value_or(0);
    EXPECT_EQ(childrenNamed(pid, "dtuhidd").size(), c.children);
    ASSERT_EQ(runTool({"shutdown", device.udid}).status, 0);
    EXPECT_TRUE(eventually([&] { return childrenNamed(pid, "dtuhidd").empty(); }));
  }
  // Switched on and off while the device runs.
  const DeviceRecord device = boot();
  const pid_t pid = device.processId().value_or(0);
  ASSERT_EQ(runTool({"set", device.udid, "dtuhidd-child=true"}).status, 0);
  // Looked at once, without polling: `set` may return only when the child is already there. Its
  // end, below, is allowed to take a moment.
  EXPECT_EQ(childrenNamed(pid, "dtuhidd").size(), 1u);
  ASSERT_EQ(runTool({"set", device.udid, "dtuhidd-child=false"}).status, 0);
  EXPECT_TRUE(eventually([&] { return childrenNamed(pid, "dtuhidd").empty(); }));
}

TEST_F(DeviceKnobsTest, PbcopyExitsWithTheChosenStatusAndLeavesThePasteboard) {
  const DeviceRecord device = boot({"pbcopy-exit-status=72"});
  const auto failed = runTool({"pbcopy", device.udid}, "lost");
  EXPECT_EQ(failed.status, 72);
  // The text must not arrive despite the attempt: a failing pbcopy leaves the pasteboard as it
  // was, here empty.
  EXPECT_EQ(DeviceClient::connect(device)->pasteboard(), "");
  // Status 0 brings back real copying, not just a successful exit.
  ASSERT_EQ(runTool({"set", device.udid, "pbcopy-exit-status=0"}).status, 0);
  EXPECT_EQ(runTool({"pbcopy", device.udid}, "kept").status, 0);
  EXPECT_EQ(DeviceClient::connect(device)->pasteboard(), "kept");
}

TEST_F(DeviceKnobsTest, ASendDelayHoldsEverySendThatLongAndStillPlaysIt) {
  const DeviceRecord device = boot({"hid-send-delay-ms=300"});
  auto client = DeviceClient::connect(device);
  client->connectHid();
  // Two rounds, each timed on its own, so a delay applied to the first send alone would be caught.
  for (int i = 0; i < 2; ++i) {
    const auto start = std::chrono::steady_clock::now();
    client->sendHid(HidEvent::keyPress(4));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
  }
  // Key usage 4 is the letter a, so two delayed presses must have typed "aa".
  EXPECT_EQ(client->textFieldContent(), "aa");
}

TEST_F(DeviceKnobsTest, PbcopyToAShutDownDeviceFails) {
  // Created but not booted, so there is no device process to take the text.
  const std::string udid = create();
  const auto result = runTool({"pbcopy", udid}, "text");
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "virtual-sim: The device " + udid + " is not booted (state: Shutdown).\n");
}

} // namespace
} // namespace vemra::virtual_sim::testing
