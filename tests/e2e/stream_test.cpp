// The stream command as a parent application sees it: real processes, a
// virtual device booted for each test, the framed output checked and decoded
// by the stream inspector. Waits are generous polls; nothing here is timed.
#include "core/framing.hpp"
#include "core/input_command.hpp"
#include "core/stream_event.hpp"
#include "helper/usage.hpp"
#include "stream-inspector/frame_reader.hpp"
#include "stream-inspector/stream_inspector.hpp"
#include "support/child_process.hpp"
#include "support/running_child.hpp"
#include "virtual-sim/device_set.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

using namespace vemra;
using namespace std::chrono_literals;
using test::binary;
using test::RunningChild;

namespace {

constexpr auto patience = 60s; // for anything the helper has to do; far above what it needs

// The virtual simulator's device set, in a folder of its own for each test.
class DeviceSetFixture : public testing::Test {
protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "vemra-e2e-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
    setenv(virtual_sim::kDeviceSetVariable, folder_.c_str(), 1);
  }

  void TearDown() override {
    // Shuts down the devices still running (an error for the others is no matter).
    for (const std::string& udid : devices_) test::runChild({binary("virtual-sim"), "shutdown", udid});
    std::filesystem::remove_all(folder_);
    unsetenv(virtual_sim::kDeviceSetVariable);
  }

  // A 1170x2532 device at scale 3 with the given knobs, shut down.
  std::string createDevice(const std::vector<std::string>& knobs = {}) {
    std::vector<std::string> arguments{"create", "Test Phone", "--size", "1170x2532", "--scale", "3"};
    arguments.insert(arguments.end(), knobs.begin(), knobs.end());
    std::string udid = tool(arguments);
    while (!udid.empty() && udid.back() == '\n') udid.pop_back();
    devices_.push_back(udid);
    return udid;
  }

  std::string bootedDevice(const std::vector<std::string>& knobs = {}) {
    const std::string udid = createDevice(knobs);
    tool({"boot", udid});
    return udid;
  }

  void deleteDevice(const std::string& udid) {
    tool({"shutdown", udid});
    tool({"delete", udid});
    std::erase(devices_, udid);
  }

  // Runs the device-set tool; its failure fails the test.
  static std::string tool(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), binary("virtual-sim"));
    const auto result = test::runChild(arguments);
    EXPECT_EQ(result.status, 0) << testing::PrintToString(arguments) << ": " << result.err;
    return result.out;
  }

private:
  std::string folder_;
  std::vector<std::string> devices_;
};

struct Message {
  std::uint8_t type = 0;
  std::string payload;

  bool is(StreamMessageType t) const { return type == rawValue(t); }
  bool isKeyFrame() const {
    return is(StreamMessageType::h264) && payload.size() > 8 && payload[8] == 1;
  }
};

// The whole frames at the start of the output.
std::vector<Message> messagesOf(const std::string& output) {
  inspector::FrameReader reader;
  reader.append(std::span(reinterpret_cast<const std::uint8_t*>(output.data()), output.size()));
  std::vector<Message> messages;
  while (auto frame = reader.next()) {
    messages.push_back({frame->type, std::string(frame->payload.begin(), frame->payload.end())});
  }
  return messages;
}

std::size_t count(const std::string& output, bool (Message::*property)() const) {
  std::size_t n = 0;
  for (const Message& m : messagesOf(output)) n += (m.*property)() ? 1 : 0;
  return n;
}

bool isVideo(const Message& m) { return m.is(StreamMessageType::h264); }
std::size_t videoMessages(const std::string& output) {
  std::size_t n = 0;
  for (const Message& m : messagesOf(output)) n += isVideo(m) ? 1 : 0;
  return n;
}
std::size_t keyFrames(const std::string& output) { return count(output, &Message::isKeyFrame); }

std::string eventText(const StreamEvent& event) {
  const Bytes json = event.json();
  return std::string(json.begin(), json.end());
}

std::string framedEnded(const std::string& reason) {
  const Bytes json = StreamEvent::ended(reason).json();
  const Bytes frame = Framing::frame(StreamMessageType::event, json);
  return std::string(frame.begin(), frame.end());
}

std::size_t occurrences(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

std::vector<std::string> linesWith(const std::string& text, const std::string& part) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  for (std::size_t end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
    std::string line = text.substr(at, end - at + 1);
    if (line.find(part) != std::string::npos) lines.push_back(line);
  }
  return lines;
}

// The warn line the helper writes for an input line that does not parse.
std::string ignoredLine(std::string_view line) {
  try {
    InputCommand::parse(line);
  } catch (const ParseError& error) {
    return "[vemra-sim-helper] warn: Ignored input: " + std::string(error.what()) + "\n";
  }
  ADD_FAILURE() << "parses: " << line;
  return {};
}

class StreamSession : public DeviceSetFixture {
protected:
  static std::unique_ptr<RunningChild> stream(const std::string& udid) {
    return std::make_unique<RunningChild>(
        std::vector<std::string>{binary("vemra-sim-helper"), "stream", "--udid", udid});
  }

  static bool waitForKeyFrames(RunningChild& helper, std::size_t n) {
    return helper.waitFor([n](const std::string& out, const std::string&) { return keyFrames(out) >= n; },
                          patience);
  }

  // The helper's end: its status, and the output checked whole: a valid,
  // cleanly decoded stream that starts with `booted` and ends with the
  // `ended` event for `reason`, with one "Stopping: " line.
  static void expectOrderlyEnd(RunningChild& helper, const std::string& reason) {
    ASSERT_EQ(helper.waitForExit(patience), 0) << helper.err();
    const std::string out = helper.out();
    const auto messages = messagesOf(out);
    ASSERT_GE(messages.size(), 2u);
    EXPECT_EQ(messages.front().payload, eventText(StreamEvent::state("booted")));
    EXPECT_TRUE(messages.back().is(StreamMessageType::event));
    EXPECT_EQ(messages.back().payload, eventText(StreamEvent::ended(reason)));
    EXPECT_EQ(occurrences(helper.err(), "Stopping: "), 1u) << helper.err();
    EXPECT_EQ(occurrences(helper.err(), "[vemra-sim-helper] info: Stopping: " + reason + "\n"), 1u) << helper.err();

    const auto report = inspector::StreamInspector::inspect(
        std::span(reinterpret_cast<const std::uint8_t*>(out.data()), out.size()));
    EXPECT_TRUE(report.passed()) << report.text();
    EXPECT_EQ(report.eventMessages, 2u) << report.text();
  }
};

} // namespace

TEST_F(StreamSession, StartsWithBootedAndAConfigBeforeTheFirstKeyFrame) {
  const auto helper = stream(bootedDevice());
  ASSERT_TRUE(waitForKeyFrames(*helper, 1)) << helper->err();
  helper->closeInput();
  expectOrderlyEnd(*helper, "Input closed.");

  const auto messages = messagesOf(helper->out());
  ASSERT_GE(messages.size(), 3u);
  EXPECT_TRUE(messages[1].is(StreamMessageType::config));
  EXPECT_TRUE(messages[2].isKeyFrame());
  EXPECT_EQ(occurrences(helper->err(), "[vemra-sim-helper] info: Streaming Test Phone (1170x2532 px, scale 3.0) "
                                       "with Xcode "),
            1u)
      << helper->err();
}

TEST_F(StreamSession, AStillScreenFallsSilentOnceAChangeHasBeenSeen) {
  const std::string udid = bootedDevice();
  const auto helper = stream(udid);
  // Before any change is seen, a still screen is sent again every second:
  // the first frame, its refinement and keep-alives.
  ASSERT_TRUE(helper->waitFor([](const std::string& out, const std::string&) { return videoMessages(out) >= 4; },
                              patience))
      << helper->err();

  const std::size_t before = videoMessages(helper->out());
  tool({"replace-surface", udid});
  // The change and its refinement; after them the stream has to fall silent.
  ASSERT_TRUE(helper->waitFor(
      [before](const std::string& out, const std::string&) { return videoMessages(out) >= before + 2; }, patience));
  bool silent = false;
  for (const auto limit = std::chrono::steady_clock::now() + patience;
       !silent && std::chrono::steady_clock::now() < limit;) {
    const std::size_t bytes = helper->out().size();
    silent = !helper->waitFor([bytes](const std::string& out, const std::string&) { return out.size() > bytes; }, 3s);
  }
  EXPECT_TRUE(silent) << "the still screen is still being sent";

  helper->closeInput();
  expectOrderlyEnd(*helper, "Input closed.");
}

TEST_F(StreamSession, AKeyFrameRequestGetsAKeyFrameWithItsConfigInFront) {
  const auto helper = stream(bootedDevice());
  ASSERT_TRUE(waitForKeyFrames(*helper, 1)) << helper->err();
  ASSERT_TRUE(helper->write("{\"type\":\"keyframe\"}\n"));
  ASSERT_TRUE(waitForKeyFrames(*helper, 2)) << helper->err();
  helper->closeInput();
  expectOrderlyEnd(*helper, "Input closed.");

  const auto messages = messagesOf(helper->out());
  std::vector<std::size_t> keys;
  for (std::size_t i = 0; i < messages.size(); ++i) {
    if (messages[i].isKeyFrame()) keys.push_back(i);
  }
  ASSERT_GE(keys.size(), 2u);
  for (std::size_t key : {keys[0], keys[1]}) {
    ASSERT_TRUE(messages[key - 1].is(StreamMessageType::config)) << "message " << key - 1;
    EXPECT_EQ(messages[key - 1].payload, messages[keys[0] - 1].payload); // the same shape, sent again
  }
}

TEST_F(StreamSession, EachSignalEndsItInOrder) {
  for (const int signalNumber : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(signalNumber);
    const auto helper = stream(bootedDevice());
    ASSERT_TRUE(waitForKeyFrames(*helper, 1)) << helper->err();
    helper->signal(signalNumber);
    expectOrderlyEnd(*helper, "Stopped (signal " + std::to_string(signalNumber) + ").");
  }
}

TEST_F(StreamSession, TheSimulatorShuttingDownEndsIt) {
  const std::string udid = bootedDevice();
  const auto helper = stream(udid);
  ASSERT_TRUE(waitForKeyFrames(*helper, 1)) << helper->err();
  tool({"shutdown", udid});
  expectOrderlyEnd(*helper, "The simulator shut down.");
}

TEST_F(StreamSession, AClosedStandardOutputEndsItWithStatusZero) {
  const auto helper = stream(bootedDevice());
  ASSERT_TRUE(waitForKeyFrames(*helper, 1)) << helper->err();
  helper->closeOutput(); // the next keep-alive frame finds no reader
  ASSERT_EQ(helper->waitForExit(patience), 0) << helper->err();
  const std::string err = helper->err();
  EXPECT_GE(occurrences(err, "[vemra-sim-helper] info: stdout closed (Broken pipe); stopping.\n"), 1u) << err;
  EXPECT_EQ(occurrences(err, "Stopping: "), 1u) << err;
  EXPECT_EQ(occurrences(err, "[vemra-sim-helper] info: Stopping: stdout closed\n"), 1u) << err;
}

TEST_F(StreamSession, EndingsAtOnceGiveOneEnd) {
  const auto helper = stream(bootedDevice());
  ASSERT_TRUE(waitForKeyFrames(*helper, 1)) << helper->err();
  helper->signal(SIGTERM);
  helper->closeInput();
  helper->signal(SIGHUP);
  helper->signal(SIGTERM);
  ASSERT_EQ(helper->waitForExit(patience), 0) << helper->err();
  const auto messages = messagesOf(helper->out());
  std::size_t ended = 0;
  for (const Message& m : messages) ended += m.payload.find("\"type\":\"ended\"") != std::string::npos ? 1 : 0;
  EXPECT_EQ(ended, 1u);
  EXPECT_NE(messages.back().payload.find("\"type\":\"ended\""), std::string::npos);
  EXPECT_EQ(occurrences(helper->err(), "Stopping: "), 1u) << helper->err();
}

TEST_F(StreamSession, StartUpFailuresEndWithTheErrorAndStatusOne) {
  const std::string shutDown = createDevice();
  const std::string noSurface = bootedDevice({"no-surface=true"});
  const std::string booted = bootedDevice();
  const std::string usageText(usage);
  struct Case {
    std::vector<std::string> arguments;
    std::string error;
  };
  const Case cases[] = {
      {{"--fps", "30"}, "Missing --udid.\n" + usageText},
      {{"--udid", ""}, "Missing --udid.\n" + usageText},
      {{"--udid", "NOPE", "--fps", "0"}, "--fps must be a positive whole number."},
      {{"--udid", booted, "--fps", "1.5"}, "--fps must be a positive whole number."},
      {{"--udid", booted, "--max-side", "-3"}, "--max-side must be a positive whole number."},
      {{"--udid", "NOPE"}, "No simulator with id NOPE."},
      {{"--udid", shutDown}, "Simulator " + shutDown + " is not booted (state: Shutdown)."},
      {{"--udid", noSurface}, "The simulator's screen has no surface yet. Wait for it to finish booting."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    std::vector<std::string> argv{binary("vemra-sim-helper"), "stream"};
    argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
    const auto result = test::runChild(argv);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "[vemra-sim-helper] error: " + c.error + "\n");
    EXPECT_EQ(result.out, framedEnded(c.error));
  }
}

TEST_F(StreamSession, AnUnreadableOrientationCostsOnlyAWarning) {
  const std::string prefix = "[vemra-sim-helper] warn: Cannot read the ";
  const std::pair<std::string, std::string> cases[] = {
      {"orientation-unreadable=true", "screen's orientation; the picture turns with Rotate only."},
      {"screen-class=missing", "orientation: SimulatorKit.SimDeviceScreen is missing."},
      {"screen-class=no-initializer", "orientation: SimDeviceScreen has no initWithDevice:screenID:."},
      {"screen-class=no-screen", "orientation: SimulatorKit's screen is missing."},
  };
  for (const auto& [knob, warning] : cases) {
    SCOPED_TRACE(knob);
    const std::string udid = bootedDevice({knob});
    const auto helper = stream(udid);
    ASSERT_TRUE(waitForKeyFrames(*helper, 1)) << helper->err();
    helper->closeInput();
    expectOrderlyEnd(*helper, "Input closed.");
    EXPECT_EQ(linesWith(helper->err(), " warn: "), std::vector<std::string>{prefix + warning + "\n"});
    deleteDevice(udid); // the class knobs act on every device of the set
  }
}

TEST_F(StreamSession, TheDebugSwitchLetsTheLibraryLogOnlyWhenItIsExactlyOne) {
  for (const auto& [value, on] : {std::pair{"1", true}, std::pair{"true", false}, std::pair{" 1", false}}) {
    SCOPED_TRACE(value);
    setenv("VEMRA_SIM_HELPER_DEBUG", value, 1);
    const auto result = test::runChild({binary("vemra-sim-helper"), "stream", "--udid", "NOPE"});
    unsetenv("VEMRA_SIM_HELPER_DEBUG");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err.find("[virtual-sim] debug: ") != std::string::npos, on) << result.err;
    EXPECT_EQ(linesWith(result.err, "[vemra-sim-helper]"),
              std::vector<std::string>{"[vemra-sim-helper] error: No simulator with id NOPE.\n"});
  }
}

TEST_F(StreamSession, JunkOnStandardInputIsOneWarningPerLineAndTheStreamGoesOn) {
  const auto helper = stream(bootedDevice());
  ASSERT_TRUE(waitForKeyFrames(*helper, 1)) << helper->err();
  const std::vector<std::string> junk{
      "not json",
      std::string("\x00\x01\xff\xfe", 4),
      "{\"type\":\"teleport\"}",
      "[1,2]",
      "{\"type\":\"touch\",\"phase\":\"sideways\",\"x\":0.5,\"y\":0.5}",
  };
  for (const std::string& line : junk) ASSERT_TRUE(helper->write(line + "\n"));
  // Blank lines are skipped silently; a valid line after all of it, framed
  // with white space and CR LF, still works.
  ASSERT_TRUE(helper->write("   \t \n\n\r\n\t{\"type\":\"keyframe\"}  \r\n"));
  ASSERT_TRUE(waitForKeyFrames(*helper, 2)) << helper->err();
  const std::string halfLine = "{\"type\":";
  ASSERT_TRUE(helper->write(halfLine));
  helper->closeInput();
  expectOrderlyEnd(*helper, "Input closed.");

  std::vector<std::string> expected;
  for (const std::string& line : junk) expected.push_back(ignoredLine(line));
  expected.push_back(ignoredLine(halfLine));
  EXPECT_EQ(linesWith(helper->err(), " warn: "), expected);
}
