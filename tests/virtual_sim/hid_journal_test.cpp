/*
 * Checks the journal of input events that a virtual device keeps, as printed by the tool's hid-log
 * command. Each test boots a device, sends events through a connected DeviceClient and parses the
 * printed lines as JSON. Between them the tests cover the fields of single events, the flattening
 * and timing of composites, and the journal's life across shutdown and reboot. Nothing waits
 * between sending and reading, so they rely on an event being in the journal once sendHid returns.
 */
#include "virtual_device_fixture.hpp"

#include <sstream>

namespace vemra::virtual_sim::testing {
namespace {

using Direction = HidEvent::Direction;
using HidJournalTest = VirtualDeviceTest;

std::vector<nlohmann::json> journalLines(const std::string& udid) {
  std::vector<nlohmann::json> lines;
  std::istringstream in(test::VirtualDeviceSet::tool({"hid-log", udid}));
  // A line that is not valid JSON makes parse throw, which fails the calling test.
  for (std::string line; std::getline(in, line);) lines.push_back(nlohmann::json::parse(line));
  return lines;
}

TEST_F(HidJournalTest, EveryEventKindLandsInTheJournalWithItsValuesInOrder) {
  const DeviceRecord device = boot();
  auto client = DeviceClient::connect(device);
  client->connectHid();
  const struct {
    HidEvent event;
    nlohmann::json expected;
  } cases[] = {
      {HidEvent::touch(Direction::down, 195, 211.5),
       {{"kind", "touch"}, {"direction", "down"}, {"x", 195}, {"y", 211.5}}},
      {HidEvent::touch(Direction::up, 0, 0), {{"kind", "touch"}, {"direction", "up"}, {"x", 0}, {"y", 0}}},
      {HidEvent::twoFingerTouch(Direction::down, 10, 20, 30.25, 40),
       {{"kind", "two-finger-touch"}, {"direction", "down"}, {"x", 10}, {"y", 20}, {"x2", 30.25}, {"y2", 40}}},
      {HidEvent::key(Direction::down, 225), {{"kind", "key"}, {"direction", "down"}, {"usage", 225}}},
      {HidEvent::key(Direction::up, 225), {{"kind", "key"}, {"direction", "up"}, {"usage", 225}}},
      {HidEvent::keyPress(82), {{"kind", "key-press"}, {"usage", 82}}},
      {HidEvent::buttonPress(HidEvent::Button::lock), {{"kind", "button"}, {"button", "lock"}}},
      {HidEvent::buttonPress(HidEvent::Button::home), {{"kind", "button"}, {"button", "home"}}},
      {HidEvent::deviceOrientation(4), {{"kind", "orientation"}, {"orientation", 4}}},
  };
  for (const auto& c : cases) client->sendHid(c.event);
  const auto lines = journalLines(device.udid);
  // Fatal on a mismatch, because the loop below uses the same index for both lists.
  ASSERT_EQ(lines.size(), std::size(cases));
  double previous = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    nlohmann::json line = lines[i];
    ASSERT_TRUE(line.contains("time"));
    const double time = line["time"].get<double>();
    // Equal times are allowed, since events sent back to back may share a stamp.
    EXPECT_GE(time, previous);
    // Times are seconds since the Unix epoch; a minute's leeway absorbs a slow run.
    EXPECT_NEAR(time, static_cast<double>(std::time(nullptr)), 60);
    previous = time;
    // The time differs on every run. With it gone the whole object is compared, so an unexpected
    // extra field fails too.
    line.erase("time");
    EXPECT_EQ(line, cases[i].expected) << i;
  }
}

TEST_F(HidJournalTest, CompositesAreExpandedInOrderWithTheirDelaysPlayedOut) {
  const DeviceRecord device = boot();
  auto client = DeviceClient::connect(device);
  client->connectHid();
  client->sendHid(HidEvent::keyPress(4));
  const auto home = HidEvent::buttonPress(HidEvent::Button::home);
  client->sendHid(HidEvent::composite({home, HidEvent::delay(0.15), home}));
  client->sendHid(
      HidEvent::composite({HidEvent::key(Direction::down, 227), HidEvent::composite({HidEvent::keyPress(25)}),
                           HidEvent::key(Direction::up, 227)}));
  const auto lines = journalLines(device.udid);
  // One single event, three from the first composite and three from the second, whose nested
  // composite adds only its key press.
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_FALSE(lines[0].contains("composite"));
  const struct {
    std::string kind;
    // Composites are numbered from 1 in sending order, and a nested one shares the number of the
    // outer one. 0 stands for an event outside any composite.
    int composite;
  } expected[] = {{"key-press", 0}, {"button", 1},    {"delay", 1}, {"button", 1},
                  {"key", 2},       {"key-press", 2}, {"key", 2}};
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i]["kind"], expected[i].kind) << i;
    if (expected[i].composite > 0) {
      EXPECT_EQ(lines[i]["composite"], expected[i].composite) << i;
    }
  }
  EXPECT_EQ(lines[2]["seconds"], 0.15);
  EXPECT_GE(lines[3]["time"].get<double>() - lines[1]["time"].get<double>(), 0.149);
  EXPECT_EQ(lines[5]["usage"], 25);
}

TEST_F(HidJournalTest, TheJournalStartsEmptyAtEveryBoot) {
  const DeviceRecord device = boot();
  {
    // The inner scope destroys the client before the device is shut down.
    auto client = DeviceClient::connect(device);
    client->connectHid();
    client->sendHid(HidEvent::keyPress(4));
  }
  EXPECT_EQ(journalLines(device.udid).size(), 1u);
  ASSERT_EQ(runTool({"shutdown", device.udid}).status, 0);
  EXPECT_EQ(journalLines(device.udid).size(), 1u); // still readable after shutdown
  ASSERT_EQ(runTool({"boot", device.udid}).status, 0);
  EXPECT_TRUE(journalLines(device.udid).empty());
}

} // namespace
} // namespace vemra::virtual_sim::testing
