// The stream command as a parent application sees it: real processes, a
// virtual device booted for each test, the framed output checked and decoded
// by the stream checker. Waits are generous polls; nothing here is timed.
#include "core/framing.hpp"
#include "core/input_command.hpp"
#include "core/stream_event.hpp"
#include "helper/output_writer.hpp"
#include "helper/usage.hpp"
#include "stream-checker/rgb_image.hpp"
#include "stream-checker/stream_checker.hpp"
#include "support/child_process.hpp"
#include "support/log_lines.hpp"
#include "support/process_usage.hpp"
#include "support/running_child.hpp"
#include "support/scoped_environment.hpp"
#include "support/stream/stream_fixture.hpp"
#include "support/stream/stream_output.hpp"
#include "support/virtual_device_set.hpp"
#include "virtual-sim/frame_counter.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace vemra;
using namespace std::chrono_literals;
using test::binary;
using test::eventText;
using test::framedEnded;
using test::keyFrames;
using test::linesWith;
using test::Memory;
using test::memoryOf;
using test::messagesOf;
using test::MiB;
using test::occurrences;
using test::picturesOf;
using test::RunningChild;
using test::uprightProblem;
using test::videoAfterLastConfig;
using test::videoMessages;
using Message = test::StreamMessage;

namespace {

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

std::optional<std::uint32_t> frameCounterOf(const checker::RgbImage& image) {
  return virtual_sim::FrameCounter::read(image.pixels.data(), image.width, image.height,
                                         static_cast<std::size_t>(image.width) * 3,
                                         virtual_sim::FrameCounter::PixelLayout::rgb);
}

// The problems the checker finds in a stream made of these messages.
std::vector<checker::Problem> problemsOf(const std::vector<Message>& messages) {
  Bytes stream;
  for (const Message& m : messages) {
    const Bytes frame =
        Framing::frame(StreamMessageType{m.type},
                       std::span(reinterpret_cast<const std::uint8_t*>(m.payload.data()), m.payload.size()));
    stream.insert(stream.end(), frame.begin(), frame.end());
  }
  return checker::StreamChecker::check(stream).problems;
}

class StreamSession : public test::StreamFixture {
protected:
  std::string createDevice(const std::vector<std::string>& knobs = {}) { return devices_.create({.knobs = knobs}); }
  std::string bootedDevice(const std::vector<std::string>& knobs = {}) { return device({.knobs = knobs}); }
  // Booted with a screen that changes on every frame and shows its frame counter.
  std::string animatedDevice() { return device({.animate = true}); }
  static std::string tool(const std::vector<std::string>& arguments) { return test::VirtualDeviceSet::tool(arguments); }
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
  ASSERT_TRUE(
      helper->waitFor([](const std::string& out, const std::string&) { return videoMessages(out) >= 4; }, patience))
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
  EXPECT_EQ(occurrences(err, "[vemra-sim-helper] info: stdout closed (Broken pipe); stopping.\n"), 1u) << err;
  EXPECT_EQ(occurrences(err, "Stopping: "), 1u) << err;
  EXPECT_EQ(occurrences(err, "[vemra-sim-helper] info: Stopping: stdout closed\n"), 1u) << err;
}

// A standard output closed from the start stays closed: no file the helper
// opens later takes its number and the stream with it.
TEST_F(StreamSession, AStandardOutputClosedFromTheStartIsNoOtherFile) {
  const test::ChildResult result = test::runChild({binary("vemra-sim-helper"), "stream", "--udid", bootedDevice()}, "",
                                                  test::Output::captured, test::Output::closed);
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_GE(occurrences(result.err, "[vemra-sim-helper] info: stdout closed (Bad file descriptor); stopping.\n"), 1u)
      << result.err;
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
    devices_.remove(udid); // the class knobs act on every device of the set
  }
}

TEST_F(StreamSession, TheDebugSwitchLetsTheLibraryLogOnlyWhenItIsExactlyOne) {
  for (const auto& [value, on] : {std::pair{"1", true}, std::pair{"true", false}, std::pair{" 1", false}}) {
    SCOPED_TRACE(value);
    test::ScopedEnvironment environment;
    environment.set("VEMRA_SIM_HELPER_DEBUG", value);
    const auto result = test::runChild({binary("vemra-sim-helper"), "stream", "--udid", "NOPE"});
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

// A 1170x2532 device at scale 3 turned to landscape shows a 2532x1170
// interface of 844x390 points, and the stream turns the picture upright.
TEST_F(StreamSession, ALandscapeDeviceIsStreamedUprightAtItsLandscapeSize) {
  const struct {
    const char* name;
    const char* deviceOrientation; // raw, as `virtual-sim rotate` takes it
    bool turnedBeforeStart;
    std::vector<std::string> options;
    const char* orientation;
    int width, height;
  } cases[] = {
      {"turned right before the start", "3", true, {}, "landscape-right", 2532, 1170},
      {"turned left while streaming", "4", false, {}, "landscape-left", 2532, 1170},
      {"turned left before the start, at most 1280", "4", true, {"--max-side", "1280"}, "landscape-left", 1280, 590},
      {"turned right while streaming, at most 1280", "3", false, {"--max-side", "1280"}, "landscape-right", 1280, 590},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string udid = animatedDevice();
    if (c.turnedBeforeStart) tool({"rotate", udid, c.deviceOrientation});
    const auto helper = stream(udid, c.options);
    if (!c.turnedBeforeStart) {
      ASSERT_TRUE(waitForKeyFrames(*helper, 1)) << helper->err();
      tool({"rotate", udid, c.deviceOrientation});
    }
    const std::string orientationKey = std::string("\"orientation\":\"") + c.orientation + "\"";
    ASSERT_TRUE(helper->waitFor(
        [&](const std::string& out, const std::string&) {
          const auto messages = messagesOf(out);
          const bool turned = std::any_of(messages.begin(), messages.end(), [&](const Message& m) {
            return m.is(StreamMessageType::config) && m.payload.find(orientationKey) != std::string::npos;
          });
          return turned && videoAfterLastConfig(out) >= 10;
        },
        patience))
        << helper->err();
    helper->closeInput();
    expectOrderlyEnd(*helper, "Input closed.");
    const std::string out = helper->out();

    std::vector<nlohmann::json> configs;
    for (const Message& m : messagesOf(out)) {
      if (m.is(StreamMessageType::config)) configs.push_back(nlohmann::json::parse(m.payload));
    }
    ASSERT_EQ(configs.size(), c.turnedBeforeStart ? 1u : 2u);
    if (!c.turnedBeforeStart) {
      EXPECT_EQ(configs.front()["orientation"], "portrait");
      EXPECT_EQ(configs.front()["width"], c.height);
      EXPECT_EQ(configs.front()["height"], c.width);
    }
    const nlohmann::json& turned = configs.back();
    EXPECT_EQ(turned["orientation"], c.orientation);
    EXPECT_EQ(turned["width"], c.width);
    EXPECT_EQ(turned["height"], c.height);
    EXPECT_EQ(turned["pointWidth"], 844);
    EXPECT_EQ(turned["pointHeight"], 390);
    EXPECT_EQ(occurrences(helper->err(),
                          std::string("[vemra-sim-helper] info: The screen is turned ") + c.orientation + ".\n"),
              c.turnedBeforeStart ? 1u : 0u)
        << helper->err();

    // Every picture of the landscape size is upright and shows the counter:
    // the device shows whole pictures only.
    std::size_t landscape = 0;
    std::string problems;
    std::set<std::uint32_t> counters;
    for (const auto& picture : picturesOf(out, c.width, c.height)) {
      ++landscape;
      const std::string problem = uprightProblem(picture);
      const auto counter = frameCounterOf(picture);
      if (problem.empty() && counter) {
        counters.insert(*counter);
      } else {
        problems += "picture " + std::to_string(landscape) + ": " + (problem.empty() ? "no counter" : problem) + "\n";
      }
    }
    EXPECT_GE(landscape, 10u);
    EXPECT_EQ(problems, "");
    EXPECT_GE(counters.size(), 2u) << "the landscape pictures do not move on";
    devices_.remove(udid); // its animation would load the cases after it
  }
}

// A parent that stops reading while it asks for key frames: the helper goes
// on encoding, keeps at most the writer's limit waiting for the reader
// (dropping frames, key frames included, beyond it), never writes a frame
// whose reference it dropped, and streams on once the reader is back.
TEST_F(StreamSession, AStalledReaderCostsDroppedFramesNotMemoryAndTheStreamRecovers) {
  // An address-sanitized helper would hold freed memory back, which reads as growth.
  const char* sanitizer = std::getenv("ASAN_OPTIONS");
  test::ScopedEnvironment environment;
  environment.set("ASAN_OPTIONS",
                  (sanitizer && *sanitizer ? std::string(sanitizer) + ":" : "") + "quarantine_size_mb=0");
  const auto helper = stream(animatedDevice(), {"--fps", "60"});
  ASSERT_TRUE(helper->waitFor(
      [](const std::string& out, const std::string&) { return keyFrames(out) >= 1 && videoMessages(out) >= 10; },
      patience))
      << helper->err();
  const Memory idle = memoryOf(helper->pid());
  ASSERT_GT(idle.peak, 0);

  helper->pauseOutput();
  const std::size_t pausedAt = helper->out().size();
  // Each request costs a whole key frame, up to the encoder's byte rate. The
  // stall lasts until what waits has visibly grown, and twice as long again,
  // so that far more than the limit was made on a slow machine too (checked
  // below: a loaded machine under the address sanitizer made too little with
  // once as long).
  int requests = 0;
  const auto request = [&] {
    EXPECT_TRUE(helper->write("{\"type\":\"keyframe\"}\n"));
    ++requests;
    std::this_thread::sleep_for(10ms);
  };
  const auto stallStart = std::chrono::steady_clock::now();
  while ((requests < 300 || memoryOf(helper->pid()).resident < idle.resident + 4 * MiB) &&
         std::chrono::steady_clock::now() < stallStart + patience) {
    request();
  }
  const auto filled = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() < filled + 2 * (filled - stallStart)) request();
  const Memory stalled = memoryOf(helper->pid());
  EXPECT_LT(stalled.peak, idle.peak + 64 * MiB);

  helper->resumeOutput();
  ASSERT_TRUE(helper->waitFor(
      [](const std::string& out, const std::string&) { return videoAfterLastConfig(out) >= 30; }, patience))
      << "the stream did not go on after the reader came back";
  const std::string out = helper->out();
  helper->closeInput();
  expectOrderlyEnd(*helper, "Input closed.");
  EXPECT_EQ(linesWith(helper->err(), " warn: "), std::vector<std::string>{});
  EXPECT_EQ(linesWith(helper->err(), " error: "), std::vector<std::string>{});

  // What the encoder made during the stall: every key frame it made on request
  // got its config in front, and configs are never dropped.
  const auto messages = messagesOf(out);
  std::size_t configsAfterPause = 0, offset = 0, keyFramesAfterPause = 0, keyFrameBytes = 0;
  bool keyFrameRefused = false;
  for (std::size_t i = 0; i < messages.size(); ++i) {
    const Message& m = messages[i];
    if (offset >= pausedAt && m.isKeyFrame()) {
      ++keyFramesAfterPause;
      keyFrameBytes += m.payload.size();
    }
    if (offset >= pausedAt && m.is(StreamMessageType::config)) {
      ++configsAfterPause;
      keyFrameRefused = keyFrameRefused || (i + 1 < messages.size() && messages[i + 1].is(StreamMessageType::config));
    }
    offset += Framing::headerSize + m.payload.size();
  }
  ASSERT_GT(keyFramesAfterPause, 0u);
  const std::size_t made = configsAfterPause * (keyFrameBytes / keyFramesAfterPause);
  ASSERT_GT(made, static_cast<std::size_t>(OutputWriter::pendingLimit + 2 * MiB))
      << "the stall made too few key frames to fill the writer: " << configsAfterPause << " for " << requests
      << " requests";
  EXPECT_TRUE(keyFrameRefused) << "no key frame was held back while the reader stalled";
  // The stalled pipe, the limit, and the frames and configs that come on top
  // of it, the frames after the reader's return included.
  EXPECT_LT(out.size() - pausedAt, static_cast<std::size_t>(OutputWriter::pendingLimit + 2 * MiB));

  // Only a key frame starts again after a dropped frame: the orderly end
  // above found every frame's reference in the stream, and the checker
  // does see a lost one (one frame taken out between two others).
  auto cut = messages;
  const auto lost = std::adjacent_find(cut.begin() + 1, cut.end(), [](const Message& a, const Message& b) {
    return a.isVideo() && !a.isKeyFrame() && b.isVideo() && !b.isKeyFrame();
  });
  ASSERT_NE(lost, cut.end());
  cut.erase(lost);
  const auto problems = problemsOf(cut);
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_NE(problems.front().text.find("a reference picture is missing"), std::string::npos) << problems.front().text;
}
