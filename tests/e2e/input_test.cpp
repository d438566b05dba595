// Input as a parent application sends it: JSON lines on the real helper's
// standard input, played into a real virtual device, checked in the device's
// HID journal, its text field and the decoded stream. Devices use the indigo
// transport without a dtuhidd unless a case is about the readiness wait,
// which a freshly booted device would otherwise impose on every case.
#include "platform/sim/proc_process_table.hpp"
#include "support/log_lines.hpp"
#include "support/sanitizers.hpp"
#include "support/stream/stream_fixture.hpp"
#include "support/stream/stream_output.hpp"
#include "virtual-sim/device_client.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

using namespace vemra;
using namespace std::chrono_literals;
using nlohmann::json;
using test::linesWith;
using test::messagesOf;
using test::occurrences;
using test::RunningChild;
using test::videoAfterLastConfig;

namespace {

std::string touchLine(const char* phase, double x, double y) {
  return json{{"type", "touch"}, {"phase", phase}, {"x", x}, {"y", y}}.dump() + "\n";
}
std::string twoFingerLine(const char* phase, double x, double y, double x2, double y2) {
  return json{{"type", "touch"}, {"phase", phase}, {"x", x}, {"y", y}, {"x2", x2}, {"y2", y2}}.dump() + "\n";
}
std::string textLine(const std::string& text) { return json{{"type", "text"}, {"text", text}}.dump() + "\n"; }
std::string rotateLine(const char* direction) {
  return json{{"type", "rotate"}, {"direction", direction}}.dump() + "\n";
}
const std::string keyFrameLine = "{\"type\":\"keyframe\"}\n";

json touchEvent(const char* direction, double x, double y) {
  return {{"kind", "touch"}, {"direction", direction}, {"x", x}, {"y", y}};
}
json twoFingerEvent(const char* direction, double x, double y, double x2, double y2) {
  return {{"kind", "two-finger-touch"}, {"direction", direction}, {"x", x}, {"y", y}, {"x2", x2}, {"y2", y2}};
}
json orientationEvent(int raw) { return {{"kind", "orientation"}, {"orientation", raw}}; }

// The key events of a journal, as "down 225", "up 225", ...
std::vector<std::string> keyStrokes(const std::vector<json>& journal) {
  std::vector<std::string> strokes;
  for (const json& event : journal) {
    if (event["kind"] == "key") strokes.push_back(event["direction"].get<std::string>() + " " + event["usage"].dump());
  }
  return strokes;
}

using test::warnLine;

// The last config message's JSON, or null before there is one.
json lastConfig(const std::string& output) {
  json config;
  for (const auto& m : messagesOf(output)) {
    if (m.is(StreamMessageType::config)) config = json::parse(m.payload);
  }
  return config;
}

bool isFingerMark(const checker::RgbImage& image, int x, int y) {
  const std::uint8_t* p = image.pixel(x, y);
  return p[0] < 100 && p[1] > 150 && p[2] < 180;
}

class StreamInput : public test::StreamFixture {
protected:
  std::string device(std::vector<std::string> knobs = {}) { return StreamFixture::device({.knobs = knobs}); }
  static std::string tool(const std::vector<std::string>& arguments) { return test::VirtualDeviceSet::tool(arguments); }

  // The helper streaming, with its first picture out.
  std::unique_ptr<RunningChild> streaming(const std::string& udid, const std::vector<std::string>& options = {}) {
    auto helper = stream(udid, options);
    EXPECT_TRUE(waitForKeyFrames(*helper, 1)) << helper->err();
    return helper;
  }

  // The journal, once it holds at least `count` events.
  std::vector<json> journal(const std::string& udid, std::size_t count) {
    const auto path = devices_.record(udid).journalPath();
    EXPECT_TRUE(test::eventually(
        [&] {
          std::ifstream in(path);
          std::size_t lines = 0;
          for (std::string line; std::getline(in, line);) ++lines;
          return lines >= count;
        },
        patience));
    return test::VirtualDeviceSet::journal(udid);
  }

  static bool waitForLog(RunningChild& helper, const std::string& text, std::size_t times = 1) {
    return helper.waitFor([&](const std::string&, const std::string& err) { return occurrences(err, text) >= times; },
                          patience);
  }

  // Waits until the stream shows `orientation` and has settled on it (the
  // first picture and its sharper copy).
  static bool waitForOrientation(RunningChild& helper, const std::string& orientation) {
    return helper.waitFor(
        [&](const std::string& out, const std::string&) {
          const json config = lastConfig(out);
          return !config.is_null() && config["orientation"] == orientation && videoAfterLastConfig(out) >= 2;
        },
        patience);
  }

  // Waits until the stream has sent two more pictures: the change and its sharper copy.
  static bool waitForTwoMorePictures(RunningChild& helper) {
    const std::size_t before = test::videoMessages(helper.out());
    return helper.waitFor(
        [&](const std::string& out, const std::string&) { return test::videoMessages(out) >= before + 2; }, patience);
  }

  std::string textField(const std::string& udid) { return tool({"text", udid}); }
};

TEST_F(StreamInput, TouchesLandAtTheirPointsOnTheScreen) {
  const std::string udid = device(); // 390x844 points
  const auto helper = streaming(udid);
  ASSERT_TRUE(helper->write(touchLine("down", 0, 0) + touchLine("up", 1, 1) +
                            twoFingerLine("down", 0.25, 0.25, 0.75, 0.75) +
                            twoFingerLine("move", 0.5, 0.5, 0.75, 0.25) + touchLine("up", 0.5, 0.25)));
  journal(udid, 5);
  // The interface turned landscape-left: the picture's left edge is the screen's bottom.
  tool({"rotate", udid, "4"});
  ASSERT_TRUE(waitForOrientation(*helper, "landscape-left")) << helper->err();
  ASSERT_TRUE(helper->write(touchLine("down", 0.25, 0.5)));
  EXPECT_EQ(journal(udid, 7), (std::vector<json>{
                                  touchEvent("down", 0, 0),
                                  touchEvent("up", 390, 844),
                                  twoFingerEvent("down", 97.5, 211, 292.5, 633),
                                  twoFingerEvent("down", 195, 422, 292.5, 211),
                                  twoFingerEvent("up", 195, 211, 195, 211),
                                  orientationEvent(4),
                                  touchEvent("down", 195, 211),
                              }));
  helper->closeInput();
  expectOrderlyEnd(*helper, "Input closed.");
}

// The round trip a user sees: a finger put down where the picture was touched.
TEST_F(StreamInput, TheFingerMarkShowsWhereThePictureWasTouched) {
  if (test::sanitized) GTEST_SKIP() << "slow: decodes whole streams; runs in the plain build";
  const struct {
    const char* name;
    bool landscape;
    std::vector<std::string> options;
  } cases[] = {
      {"portrait", false, {}},
      {"portrait, at most 1280", false, {"--max-side", "1280"}},
      {"landscape", true, {}},
      {"landscape, at most 1280", true, {"--max-side", "1280"}},
  };
  constexpr double x = 0.3, y = 0.7; // far from where a wrong turn or mirror would put it
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string udid = device();
    if (c.landscape) tool({"rotate", udid, "4"});
    const auto helper = streaming(udid, c.options);
    ASSERT_TRUE(waitForTwoMorePictures(*helper)) << helper->err(); // the untouched picture, settled
    ASSERT_TRUE(helper->write(touchLine("down", x, y)));
    ASSERT_TRUE(waitForTwoMorePictures(*helper)) << helper->err();
    helper->closeInput();
    expectOrderlyEnd(*helper, "Input closed.");

    const json config = lastConfig(helper->out());
    EXPECT_EQ(config["orientation"], c.landscape ? "landscape-left" : "portrait");
    const int width = config["width"], height = config["height"];
    const auto pictures = test::picturesOf(helper->out(), width, height);
    ASSERT_GE(pictures.size(), 2u);
    const int px = static_cast<int>(x * width), py = static_cast<int>(y * height), reach = std::min(width, height) / 60;
    EXPECT_FALSE(isFingerMark(pictures.front(), px, py)) << "a mark before the touch";
    for (const auto& [dx, dy] : {std::pair{0, 0}, {reach, 0}, {-reach, 0}, {0, reach}, {0, -reach}}) {
      EXPECT_TRUE(isFingerMark(pictures.back(), px + dx, py + dy)) << "no mark at " << px + dx << "," << py + dy;
    }
    devices_.remove(udid);
  }
}

// The worker is held up by a device that takes a second over each event:
// the reader goes on reading, the queue fills, and what does not fit is dropped.
TEST_F(StreamInput, QueuedCommandsArePlayedInOrderAndWhatDoesNotFitIsDropped) {
  const std::string udid = device({"hid-send-delay-ms=1000"});
  const auto helper = streaming(udid);
  std::string burst;
  for (int i = 0; i < 600; ++i) burst += touchLine("down", i / 1000.0, 0);
  const auto requested = std::chrono::steady_clock::now();
  ASSERT_TRUE(helper->write(burst + keyFrameLine));
  // With the queue full, a key-frame request still gets its key frame, and
  // at once: the encoder's own comes only ten seconds after the first.
  ASSERT_TRUE(waitForKeyFrames(*helper, 2)) << helper->err();
  EXPECT_LT(std::chrono::steady_clock::now() - requested, 5s);
  const std::string dropped = warnLine("Input queue full; dropped an input event.");
  ASSERT_TRUE(waitForLog(*helper, dropped, 87)) << helper->err();

  tool({"set", udid, "hid-send-delay-ms=0"});
  journal(udid, 512);
  // The worker may have taken the first command before the rest came in.
  ASSERT_TRUE(test::eventually(
      [&] { return test::VirtualDeviceSet::journal(udid).size() + occurrences(helper->err(), dropped) == 600; },
      patience));
  helper->closeInput();
  expectOrderlyEnd(*helper, "Input closed.");
  const std::size_t drops = occurrences(helper->err(), dropped);
  EXPECT_TRUE(drops == 87 || drops == 88) << drops;
  // Played in order, the first 512 all of them; once the worker has taken
  // one, a later command finds room again.
  const auto events = test::VirtualDeviceSet::journal(udid);
  ASSERT_EQ(events.size(), 600 - drops);
  std::size_t command = 0;
  for (const json& event : events) {
    while (command < 600 && event != touchEvent("down", static_cast<double>(command) / 1000.0 * 390, 0)) {
      EXPECT_GE(command, 512u) << "command " << command << " was dropped";
      ++command;
    }
    ASSERT_LT(command, 600u) << "played out of order: " << event;
    ++command;
  }
}

// A freshly booted device's Device Hub takes input only ten seconds after
// its launchd_sim started. The case takes that long, once.
TEST_F(StreamInput, AFreshDeviceHoldsInputBackUntilItIsTenSecondsOld) {
  if (test::sanitized)
    GTEST_SKIP() << "slow: waits ten seconds; the wait's ending is tested under the sanitizers in helper_tests";
  const std::string udid = devices_.createBooted(); // dtuhid
  const auto launchd = devices_.record(udid).processId();
  ASSERT_TRUE(launchd);
  const auto started = platform::sim::ProcProcessTable().startTime(*launchd);
  ASSERT_TRUE(started);
  const double ready = static_cast<double>(started->seconds) + static_cast<double>(started->microseconds) / 1e6 + 10;
  const std::string waiting = " s for Device Hub input to be ready.\n";

  // End of input during the wait ends the session without waiting it out.
  {
    const auto helper = stream(udid);
    ASSERT_TRUE(waitForLog(*helper, waiting)) << helper->err();
    helper->closeInput();
    ASSERT_EQ(helper->waitForExit(patience), 0) << helper->err();
    EXPECT_LT(std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count(), ready)
        << "the session waited for the device";
    expectOrderlyEnd(*helper, "Input closed.");
    EXPECT_EQ(linesWith(helper->err(), "error: "), std::vector<std::string>{}) << "a normal ending is no error";
  }
  // Input sent during the wait goes in when the wait is over.
  {
    const auto helper = stream(udid);
    ASSERT_TRUE(waitForLog(*helper, waiting)) << helper->err();
    EXPECT_EQ(linesWith(helper->err(), waiting).front().find("[vemra-sim-helper] info: Waiting "), 0u);
    ASSERT_TRUE(helper->write(touchLine("down", 0.5, 0.5)));
    journal(udid, 1);
    const json event = json::parse(tool({"hid-log", udid}));
    EXPECT_GE(event["time"].get<double>(), ready - 0.02) << "input went in before the device was ready";
    helper->closeInput();
    expectOrderlyEnd(*helper, "Input closed.");
  }
  // Once the device is old enough, nothing waits.
  {
    const auto helper = stream(udid);
    ASSERT_TRUE(helper->write(touchLine("up", 0.5, 0.5)));
    journal(udid, 2);
    helper->closeInput();
    expectOrderlyEnd(*helper, "Input closed.");
    EXPECT_EQ(linesWith(helper->err(), waiting), std::vector<std::string>{});
  }
}

TEST_F(StreamInput, TextIsTypedWhenEveryCharacterHasAKeyElsePastedWhole) {
  const std::string udid = device();
  const auto helper = streaming(udid);
  // 4,000 characters each, the most a line may carry.
  std::string mixed, typed;
  for (int i = 0; i < 4000; ++i) {
    const char* characters[] = {"é", "日", "👍🏽", "a"};
    mixed += characters[i % 4];
    typed += "aB3!"[i % 4];
  }
  const std::vector<std::string> texts{"Hi!", "", "héllo", "日本語", "👍🏽", mixed, typed, "!@#$%^&*()"};

  std::string lines, expected;
  for (const std::string& text : texts) {
    lines += textLine(text);
    expected += text;
  }
  ASSERT_TRUE(helper->write(lines));
  EXPECT_TRUE(test::eventually([&] { return textField(udid) == expected; }, patience)) << helper->err();

  const auto events = test::VirtualDeviceSet::journal(udid);
  const auto strokes = keyStrokes(events);
  // "Hi!" first, Shift around each shifted stroke; nothing for the empty text.
  ASSERT_GE(strokes.size(), 10u);
  EXPECT_EQ(std::vector<std::string>(strokes.begin(), strokes.begin() + 10),
            (std::vector<std::string>{"down 225", "down 11", "up 11", "up 225", "down 12", "up 12", "down 225",
                                      "down 30", "up 30", "up 225"}));
  // One Command-V for each pasted text; the typed text's 4,000 strokes,
  // half of them shifted, and the shifted digit row's ten; nothing else.
  EXPECT_EQ(std::count(strokes.begin(), strokes.end(), "down 227"), 4);
  EXPECT_EQ(strokes.size(), 10 + 4 * 4 + 2000 * 2 + 2000 * 4 + 10 * 4);
  EXPECT_EQ(helper->err().find(" warn: "), std::string::npos) << helper->err();

  // A pasteboard tool that fails: the warning, and no Command-V.
  tool({"set", udid, "pbcopy-exit-status=1"});
  ASSERT_TRUE(helper->write(textLine("ünï")));
  ASSERT_TRUE(waitForLog(*helper, warnLine("Input text(\"ünï\") failed: simctl pbcopy exited with 1")))
      << helper->err();
  helper->closeInput();
  expectOrderlyEnd(*helper, "Input closed.");
  EXPECT_EQ(test::VirtualDeviceSet::journal(udid).size(), events.size());
  EXPECT_EQ(textField(udid), expected);
}

// Rotate turns the device, and the picture follows: through the watch of
// the screen's orientation, or straight from the command when the
// orientation cannot be read.
TEST_F(StreamInput, RotateTurnsTheDeviceAndThePictureTurnsUpright) {
  for (const bool readable : {true, false}) {
    SCOPED_TRACE(readable ? "orientation readable" : "orientation unreadable");
    const std::string udid =
        device(readable ? std::vector<std::string>{} : std::vector<std::string>{"orientation-unreadable=true"});
    const auto helper = streaming(udid);
    ASSERT_TRUE(helper->write(rotateLine("left")));
    ASSERT_TRUE(waitForOrientation(*helper, "landscape-left")) << helper->err();
    const std::string landscape = helper->out();

    // A turn that fails leaves the next one computed from the last that worked.
    tool({"set", udid, "hid-send-fails=true"});
    ASSERT_TRUE(helper->write(rotateLine("left")));
    const std::string failed = warnLine("Input rotate(left) failed: The device could not deliver the HID event.");
    ASSERT_TRUE(waitForLog(*helper, failed)) << helper->err();
    tool({"set", udid, "hid-send-fails=false"});
    ASSERT_TRUE(helper->write(rotateLine("right")));
    ASSERT_TRUE(waitForOrientation(*helper, "portrait")) << helper->err();
    helper->closeInput();
    expectOrderlyEnd(*helper, "Input closed.");

    EXPECT_EQ(test::VirtualDeviceSet::journal(udid), (std::vector<json>{orientationEvent(4), orientationEvent(1)}));
    const auto turned = test::picturesOf(landscape, 2532, 1170);
    ASSERT_FALSE(turned.empty());
    EXPECT_EQ(test::uprightProblem(turned.back()), "");
    const auto back = test::picturesOf(helper->out(), 1170, 2532);
    ASSERT_FALSE(back.empty());
    EXPECT_EQ(test::uprightProblem(back.back()), "");
    EXPECT_EQ(occurrences(helper->err(), " warn: "), readable ? 1u : 2u) << helper->err();
    devices_.remove(udid);
  }
}

TEST_F(StreamInput, WithoutAConnectionVideoGoesOnAndTheFailureIsSaidOnce) {
  const auto helper = streaming(device({"hid-connect-fails=true"}));
  std::string lines;
  for (int i = 0; i < 20; ++i) lines += touchLine("down", 0.5, 0.5) + textLine("é") + rotateLine("left");
  ASSERT_TRUE(helper->write(lines + keyFrameLine));
  ASSERT_TRUE(waitForKeyFrames(*helper, 2)) << helper->err();
  helper->closeInput();
  expectOrderlyEnd(*helper, "Input closed.", 1);
  const std::string reason = "The device refused the HID connection.";
  EXPECT_EQ(linesWith(helper->err(), " error: "),
            std::vector<std::string>{"[vemra-sim-helper] error: HID connection failed: " + reason + "\n"});
  std::vector<std::string> notices;
  for (const auto& m : messagesOf(helper->out())) {
    if (m.payload.find("\"notice\"") != std::string::npos) notices.push_back(m.payload);
  }
  EXPECT_EQ(notices, std::vector<std::string>{test::eventText(
                         StreamEvent::notice("Touch and keys are unavailable on this simulator: " + reason))});
}

TEST_F(StreamInput, FailingSendsAreOneWarningEachAndTheSessionGoesOn) {
  const auto helper = streaming(device({"hid-send-fails=true"}));
  ASSERT_TRUE(helper->write(touchLine("down", 0.5, 0.5) + "{\"type\":\"key\",\"key\":\"enter\"}\n" +
                            "{\"type\":\"button\",\"button\":\"home\"}\n" + keyFrameLine));
  const std::string failure = " failed: The device could not deliver the HID event.";
  ASSERT_TRUE(waitForLog(*helper, failure, 3)) << helper->err();
  ASSERT_TRUE(waitForKeyFrames(*helper, 2)) << helper->err();
  helper->closeInput();
  expectOrderlyEnd(*helper, "Input closed.");
  EXPECT_EQ(linesWith(helper->err(), " warn: "), (std::vector<std::string>{
                                                     warnLine("Input touch(down, 0.5, 0.5)" + failure),
                                                     warnLine("Input key(enter)" + failure),
                                                     warnLine("Input button(home)" + failure),
                                                 }));
}

// Commands waiting, and a paste whose Command-V the device holds up: every
// ending still ends in order, with `ended` the last message.
TEST_F(StreamInput, EveryEndingEndsInOrderWhileInputIsPending) {
  const struct {
    const char* reason;
    std::function<void(RunningChild&, const std::string& udid)> end;
  } endings[] = {
      {"Input closed.", [](RunningChild& helper, const std::string&) { helper.closeInput(); }},
      {"Stopped (signal 15).", [](RunningChild& helper, const std::string&) { helper.signal(SIGTERM); }},
      {"Stopped (signal 2).", [](RunningChild& helper, const std::string&) { helper.signal(SIGINT); }},
      {"Stopped (signal 1).", [](RunningChild& helper, const std::string&) { helper.signal(SIGHUP); }},
      {"The simulator shut down.",
       [](RunningChild&, const std::string& udid) {
         tool({"shutdown", udid});
       }},
      {"stdout closed", [](RunningChild& helper, const std::string&) { helper.closeOutput(); }},
  };
  for (const auto& ending : endings) {
    SCOPED_TRACE(ending.reason);
    const std::string udid = device({"hid-send-delay-ms=1000"});
    const auto helper = streaming(udid);
    std::string lines = textLine("é");
    for (int i = 0; i < 50; ++i) lines += touchLine("down", 0.5, 0.5);
    ASSERT_TRUE(helper->write(lines));
    const auto client = virtual_sim::DeviceClient::connect(devices_.record(udid));
    ASSERT_TRUE(test::eventually([&] { return client->pasteboard() == "é"; }, patience));
    ending.end(*helper, udid);
    if (std::string(ending.reason) == "stdout closed") {
      ASSERT_EQ(helper->waitForExit(patience), 0) << helper->err();
      EXPECT_EQ(occurrences(helper->err(), "[vemra-sim-helper] info: Stopping: stdout closed\n"), 1u) << helper->err();
    } else {
      expectOrderlyEnd(*helper, ending.reason);
    }
    devices_.remove(udid);
  }
}

} // namespace
