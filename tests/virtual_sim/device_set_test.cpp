/*
 * Tests how devices are kept on disk and managed, both through DeviceSet directly and through the
 * command-line tool. Most tests create a device in the fixture's set, run tool commands on it,
 * then look the record up again to see what was really stored. Failures are checked by exit status
 * and message, and then by their effect: no device created, or no turn journaled. The last test
 * needs no device and only checks where the set's folder is looked for.
 */
#include "support/scoped_environment.hpp"
#include "virtual_device_fixture.hpp"

#include <fstream>
#include <sstream>

namespace vemra::virtual_sim::testing {
namespace {

using DeviceSetTest = VirtualDeviceTest;

TEST_F(DeviceSetTest, CreateRecordsTheScreenAndKnobsAndListShowsTheDevice) {
  const std::string udid =
      create({"transport=indigo", "pbcopy-exit-status=72", "screen-class=no-screen"}, "1170x2532", "3");
  // The length of a UUID written with its hyphens.
  ASSERT_EQ(udid.size(), 36u);
  const DeviceRecord device = record(udid);
  EXPECT_EQ(device.name, "Test Phone");
  EXPECT_EQ(device.pixelWidth, 1170u);
  EXPECT_EQ(device.pixelHeight, 2532u);
  EXPECT_EQ(device.scale, 3.0);
  EXPECT_EQ(device.knobs.transport, HidTransport::indigo);
  EXPECT_EQ(device.knobs.pbcopyExitStatus, 72);
  EXPECT_EQ(device.knobs.screenClass, Knobs::ScreenClass::noScreen);
  // A knob that create was not given stays off.
  EXPECT_FALSE(device.knobs.hidSendFails);
  EXPECT_EQ(device.state(), DeviceState::shutdown);

  // The line is tab-separated, and the scale 3.0 prints as plain 3.
  const auto listed = runTool({"list"});
  EXPECT_EQ(listed.status, 0);
  EXPECT_EQ(listed.out, udid + "\tShutdown\t1170x2532@3\tTest Phone\n");
}

TEST_F(DeviceSetTest, PathLikeEmptyOrOverlongUdidsAreNotFound) {
  const std::string udid = create();
  // A device folder beside the set, which a UDID joined into a path would reach.
  DeviceRecord outside = record(udid);
  // Saving a real record here gives "../x" something to find, so a miss shows that the UDID was
  // refused and not merely that the folder was absent.
  outside.folder = root_ / "x";
  std::filesystem::create_directories(outside.folder);
  DeviceSet::save(outside);
  // Some of these, such as "./" and "../set/" before the UDID, would lead to the real device as
  // paths. The last of the first row is the UDID one character short, so a prefix must not match
  // either.
  const std::string cases[] = {
      "",  "../x", "./" + udid, udid + "/",    "../set/" + udid, std::string(65, 'A'), udid.substr(0, 35),
      "/", ".",    "..",        "x/../" + udid};
  for (const auto& candidate : cases) {
    EXPECT_FALSE(devices().find(candidate).has_value()) << candidate;
    const auto result = runTool({"boot", candidate});
    EXPECT_EQ(result.status, 1) << candidate;
    EXPECT_NE(result.err.find("No device with UDID"), std::string::npos) << candidate << ": " << result.err;
  }
  // The plain UDID still resolves, so the misses above are not due to a lookup that finds nothing.
  EXPECT_TRUE(devices().find(udid).has_value());
}

TEST_F(DeviceSetTest, BadCreateArgumentsAndKnobsFailWithoutADevice) {
  // Status 2 means that the command line could not be understood, status 1 that a value was read
  // but refused. "10" has no WxH form and gives 2, while "0x10" reads as a width of 0 and gives 1.
  const struct {
    std::vector<std::string> args;
    int status;
    std::string message;
  } cases[] = {
      {{"create", "P", "--size", "0x10", "--scale", "2"}, 1, "A screen side must be 1 to 16384 pixels."},
      {{"create", "P", "--size", "10", "--scale", "2"}, 2, "--size takes WxH"},
      {{"create", "P", "--size", "10x10", "--scale", "0"}, 1, "A screen scale must be above 0"},
      {{"create", "P", "--size", "10x10", "--scale", "nan"}, 2, "--scale takes a number"},
      {{"create", "P", "--size", "10x10", "--scale", "2", "warp=1"}, 1, "Unknown knob \"warp\"."},
      {{"create", "P", "--size", "10x10", "--scale", "2", "transport=usb"},
       1,
       "The knob transport takes dtuhid or indigo"},
      {{"create", "P", "--size", "10x10", "--scale", "2", "hid-send-fails=yes"}, 1, "takes true or false"},
      {{"create", "P", "--size", "10x10", "--scale", "2", "pbcopy-exit-status=256"}, 1, "from 0 to 255"},
      {{"create", "--size", "10x10", "--scale", "2"}, 2, "create needs NAME"},
      {{"frobnicate"}, 2, "Unknown command"},
  };
  for (const auto& c : cases) {
    const auto result = runTool(c.args);
    EXPECT_EQ(result.status, c.status) << c.message;
    // Looks for a part of the output, as the table holds only fragments of some messages.
    EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
  }
  // Checked once after all cases: none of the failures may leave a device behind.
  EXPECT_TRUE(devices().list().empty());
}

TEST_F(DeviceSetTest, SetChangesKnobsAndDeleteRemovesOnlyShutDownDevices) {
  const std::string udid = create();
  // Two knobs change in one call, and "1" is accepted as well as "true".
  EXPECT_EQ(runTool({"set", udid, "hid-send-fails=true", "runtime-missing=1"}).status, 0);
  EXPECT_TRUE(record(udid).knobs.hidSendFails);
  EXPECT_TRUE(record(udid).knobs.runtimeMissing);
  // A word without "=" is a usage error, unlike the unknown but well-formed "warp=1" above, which
  // create refuses with status 1.
  EXPECT_EQ(runTool({"set", udid, "bogus"}).status, 2);

  // Delete is first tried on a booted device, then succeeds on the same one after shutdown.
  ASSERT_EQ(runTool({"boot", udid}).status, 0);
  const auto refused = runTool({"delete", udid});
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("Unable to delete a device in state Booted."), std::string::npos) << refused.err;
  ASSERT_EQ(runTool({"shutdown", udid}).status, 0);
  EXPECT_EQ(runTool({"delete", udid}).status, 0);
  EXPECT_FALSE(devices().find(udid).has_value());
  // The folder is checked too, because a lookup can also miss a device whose record is merely
  // unreadable while its files remain.
  EXPECT_FALSE(std::filesystem::exists(folder_ / udid));
}

TEST_F(DeviceSetTest, RotateTurnsTheDeviceAndRefusesAnythingButOneToFour) {
  const std::string udid = create();
  // The orientation 3 is valid, so the refusal can only come from the device's state.
  const auto notBooted = runTool({"rotate", udid, "3"});
  EXPECT_EQ(notBooted.status, 1);
  EXPECT_EQ(notBooted.err, "virtual-sim: The device " + udid + " is not booted (state: Shutdown).\n");

  ASSERT_EQ(runTool({"boot", udid}).status, 0);
  // The device has acknowledged each turn when the tool returns, so it reads back at once.
  const std::vector<std::uint32_t> turns{3, 2, 4, 1, 4};
  // Neighbouring turns differ, so a value left over from the previous turn cannot pass as the new
  // one.
  for (const std::uint32_t raw : turns) {
    const auto turned = runTool({"rotate", udid, std::to_string(raw)});
    EXPECT_EQ(turned.status, 0) << raw << ": " << turned.err;
    EXPECT_EQ(turned.out, "");
    EXPECT_EQ(runTool({"orientation", udid}).out, std::to_string(raw) + "\n");
  }
  // "+3", "03" and "3.0" all equal 3 to a lenient number parser but must be refused; the last two
  // entries give one orientation too many and none at all.
  const std::vector<std::string> bad[] = {{"0"},   {"5"}, {"-1"},   {"+3"},     {"03"},
                                          {"3.0"}, {""},  {"four"}, {"3", "4"}, {}};
  for (const auto& options : bad) {
    std::vector<std::string> args{"rotate", udid};
    args.insert(args.end(), options.begin(), options.end());
    const auto refused = runTool(args);
    EXPECT_EQ(refused.status, 2) << ::testing::PrintToString(options);
    EXPECT_TRUE(refused.err.starts_with("virtual-sim: rotate takes a UDID and a device orientation from 1 to 4.\n"
                                        "usage: virtual-sim"))
        << refused.err;
  }
  // Only the good turns reached the device, in order.
  std::vector<std::uint32_t> journal;
  // The log holds one JSON event per line.
  std::istringstream lines(runTool({"hid-log", udid}).out);
  for (std::string line; std::getline(lines, line);) {
    const auto event = nlohmann::json::parse(line);
    EXPECT_EQ(event["kind"], "orientation") << line;
    // A missing orientation becomes 0, which is not among the turns, so the comparison below would
    // fail.
    journal.push_back(event.value("orientation", 0u));
  }
  // Comparing whole lists also catches extra, lost or repeated events: exactly five entries must
  // match.
  EXPECT_EQ(journal, turns);
}

TEST_F(DeviceSetTest, UnreadableRecordsAreSkipped) {
  const std::string udid = create();
  // One folder holds a record that does not parse, the other no record at all; neither may hide
  // the good device or make listing fail.
  std::filesystem::create_directories(folder_ / "broken");
  std::ofstream(folder_ / "broken" / "device.json") << "{not json";
  std::filesystem::create_directories(folder_ / "empty");
  const auto listed = devices().list();
  // Must stop the test on failure, since the next line reads the first element.
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].udid, udid);
}

TEST(DeviceSetLocation, TheEnvironmentVariableWinsThenXdgStateHomeThenHome) {
  test::ScopedEnvironment environment;
  environment.set(deviceSetVariable, "/tmp/set-here");
  // This path is used as given, while the two fallbacks below append a folder of their own.
  EXPECT_EQ(DeviceSet::fromEnvironment().folder(), "/tmp/set-here");
  // An empty value counts as not set, so the search moves on to XDG_STATE_HOME.
  environment.set(deviceSetVariable, "");
  environment.set("XDG_STATE_HOME", "/tmp/state");
  EXPECT_EQ(DeviceSet::fromEnvironment().folder(), "/tmp/state/vemra-virtual-sim");
  // Has to be removed before HOME is tried, because it would win over it.
  environment.set("XDG_STATE_HOME", std::nullopt);
  environment.set("HOME", "/tmp/home");
  EXPECT_EQ(DeviceSet::fromEnvironment().folder(), "/tmp/home/.local/state/vemra-virtual-sim");
}

} // namespace
} // namespace vemra::virtual_sim::testing
