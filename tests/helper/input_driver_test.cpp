/*
 * Feeds JSON command lines to an input driver and checks three outputs: the HID events a fake
 * simulator records, the notices framed into a pipe, and the log lines on stderr. The driver
 * performs commands on its own worker, so a test first waits for an event, a marker key or a send
 * count, or destroys the driver so that the worker has ended, and only then judges the result. The
 * fixture supplies the simulator, screen link and writer, while the driver is built later, so that
 * a test can first arrange failures, process ages or a pasteboard tool.
 */
#include "helper/input_driver.hpp"

#include "helper/orientation_watch.hpp"
#include "helper/output_writer.hpp"
#include "helper/screen_link.hpp"

#include "core/framing.hpp"
#include "core/stream_event.hpp"
#include "support/fake_simulator_library.hpp"
#include "support/log_lines.hpp"
#include "support/pipe.hpp"
#include "support/stderr_capture.hpp"
#include "support/virtual_device_set.hpp"

#include <gtest/gtest.h>

#include <charconv>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

using namespace vemra;
using namespace std::chrono_literals;
using platform::HidEvent;
using test::linesWith;
using test::occurrences;

namespace {

// The fake launchd_sim arguments and the pasteboard tool's last argument carry this same
// identifier, which ties a process or a copy to the simulator under test.
constexpr const char* udid = "UDID-INPUT";

std::string number(double value) {
  char text[32];
  return {text, std::to_chars(text, text + sizeof text, value).ptr};
}

// An event as one short line, so that failures read well.
std::string text(const HidEvent& event) {
  const auto direction = [](platform::HidDirection d) { return d == platform::HidDirection::down ? "down" : "up"; };
  const auto point = [](platform::HidPoint p) { return number(p.x) + "," + number(p.y); };
  if (const auto* e = std::get_if<HidEvent::Touch>(&event.kind))
    return std::string("touch ") + direction(e->direction) + " " + point(e->point);
  if (const auto* e = std::get_if<HidEvent::TwoFingerTouch>(&event.kind)) {
    return std::string("two-finger ") + direction(e->direction) + " " + point(e->first) + " " + point(e->second);
  }
  if (const auto* e = std::get_if<HidEvent::KeyPress>(&event.kind)) return "press " + std::to_string(e->usage);
  if (const auto* e = std::get_if<HidEvent::Keyboard>(&event.kind))
    return std::string("key ") + direction(e->direction) + " " + std::to_string(e->usage);
  // Whatever is not home reads as "lock", so a further button kind would need a case of its own
  // here.
  if (const auto* e = std::get_if<HidEvent::ButtonPress>(&event.kind))
    return e->button == platform::HidButton::home ? "home" : "lock";
  if (const auto* e = std::get_if<HidEvent::Delay>(&event.kind)) return "delay " + number(e->seconds);
  if (const auto* e = std::get_if<HidEvent::DeviceOrientation>(&event.kind)) {
    // Indexed by the enumerator's value, so the names must stay in the order of the enumerators.
    constexpr const char* names[] = {"portrait", "landscape-left", "landscape-right", "upside-down"};
    return std::string("orientation ") + names[static_cast<int>(e->orientation)];
  }
  // Only a composite may get this far: std::get throws on a kind that none of the branches above
  // handled. The parts go through this same function, so a nested composite would show as nested
  // brackets.
  std::string parts;
  for (const HidEvent& part : std::get<HidEvent::Composite>(event.kind).events)
    parts += (parts.empty() ? "" : "; ") + text(part);
  return "[" + parts + "]";
}

using test::warnLine;

// Builds the exact bytes of one notice frame, so a test can compare the pipe's whole content and
// notice a second or a stray message as well as a wrong one.
std::string framedNotice(const std::string& message) {
  const Bytes frame = Framing::frame(StreamMessageType::event, StreamEvent::notice(message).json());
  return {frame.begin(), frame.end()};
}

// The driver over a fake 1170x2532 simulator at scale 3 (390x844 points)
// and a writer into a pipe.
class InputDriverTest : public test::StderrCapture {
protected:
  InputDriverTest() {
    simulator = library.addSimulator(udid);
    link = ScreenLink::start(*simulator, logger);
    writer = std::make_shared<OutputWriter>(output.write);
  }
  // The driver's callback uses `lock_` and `turns_`, which are declared after `driver` and so
  // would be destroyed before it. Resetting the driver here ends its worker while they still
  // exist.
  ~InputDriverTest() override { driver.reset(); }

  // `followsScreen`: the picture's owner watches the screen (not started
  // here, so it leaves the picture as it is); otherwise the picture takes the turns.
  void make(DeviceOrientation initial = DeviceOrientation::portrait, bool followsScreen = true) {
    // Has to exist before the driver does, because the driver's callback passes turns on to it.
    orientationWatch = std::make_shared<OrientationWatch>(
        followsScreen ? OrientationReader::Watcher::create(library.runtime, *simulator) : nullptr, picture);
    driver = std::make_unique<InputDriver>(
        simulator, mapper(), NoticeSink(writer), initial,
        [this](DeviceOrientation turnedTo) {
          {
            // The test thread reads `turns_` while the driver may be reporting a turn. The inner
            // scope releases the lock before the orientation watch is called.
            const std::lock_guard guard(lock_);
            turns_.push_back(turnedTo);
          }
          orientationWatch->turned(turnedTo);
        },
        library);
  }

  // 1170 / 3 and 2532 / 3 give the 390x844 points that the expected coordinates are computed from.
  // The mapper shares `picture`, so a later change of orientation applies to a driver that is
  // already running.
  PointMapper mapper() const { return {link->pixelWidth(), link->pixelHeight(), link->scale(), picture}; }

  void submit(std::string_view line) { driver->submit(InputCommand::parse(line)); }

  // The events sent, once there are at least `count`.
  std::vector<std::string> sent(std::size_t count) {
    // On a timeout this records a failure but still returns what has arrived. The result holds
    // every event since the simulator was made, so it can be longer than `count`.
    EXPECT_TRUE(test::eventually([&] { return simulator->hid()->events().size() >= count; }))
        << simulator->hid()->events().size() << " events";
    std::vector<std::string> events;
    for (const HidEvent& event : simulator->hid()->events()) events.push_back(text(event));
    return events;
  }

  // Waits until every command submitted so far has been performed: a marker
  // key press goes after them, and commands are played in order, so once
  // the marker is the last event sent, everything before it is there too.
  std::vector<std::string> sentBeforeMarker() {
    // Markers from earlier calls stay in the simulator's list. Requiring more events than there
    // were at the start keeps an old marker from being taken for the new one.
    const std::size_t before = simulator->hid()->events().size();
    submit(R"({"type":"key","key":"escape"})");
    std::vector<std::string> events;
    EXPECT_TRUE(test::eventually([&] {
      // One copy serves the size check, the marker check and the returned list, so an event
      // arriving in between cannot make them disagree.
      const auto all = simulator->hid()->events();
      if (all.size() <= before || text(all.back()) != "press 41") return false;
      events.clear();
      for (const HidEvent& event : all) events.push_back(text(event));
      return true;
    })) << "the marker was not sent";
    // Takes the marker off again; the list is empty here if the wait above timed out.
    if (!events.empty()) events.pop_back();
    return events;
  }

  // Everything the driver sent to the stream so far.
  std::string written() {
    // Draining first puts notices still held by the writer into the pipe. Reading takes the bytes
    // out, so a second call returns only what came after the first, and a test that polls has to
    // add the pieces up.
    writer->drain();
    return output.available();
  }

  std::vector<DeviceOrientation> turns() {
    const std::lock_guard guard(lock_);
    return turns_;
  }

  // A launchd_sim of this simulator that started `age` ago.
  void launchdSim(std::int32_t pid, std::chrono::duration<double> age) {
    // The start time is now minus `age`, split into whole seconds and remaining microseconds:
    // 1'234'567 microseconds would become 1 s and 234'567 us.
    library.processes.addProcess("launchd_sim", {pid, {"launchd_sim", "--udid", udid}});
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::system_clock::now().time_since_epoch() - age);
    library.processes.setStartTime(pid,
                                   platform::ProcessStartTime{micros.count() / 1'000'000, micros.count() % 1'000'000});
  }

  test::FakeSimulatorLibrary library;
  std::shared_ptr<test::FakeSimulator> simulator;
  test::FakeLogger logger{false, false};
  test::Pipe output;
  std::shared_ptr<ScreenLink> link;
  std::shared_ptr<OutputWriter> writer;
  const std::shared_ptr<PictureOrientation> picture = std::make_shared<PictureOrientation>(DeviceOrientation::portrait);
  std::shared_ptr<OrientationWatch> orientationWatch;
  std::unique_ptr<InputDriver> driver;

private:
  // Guards `turns_`, which the driver's callback appends to and `turns()` copies.
  std::mutex lock_;
  std::vector<DeviceOrientation> turns_;
};

// Expected points are in the upright 390x844 frame. For a touch at (0.25, 0.5), landscape-left
// gives y = 0.25 * 844 = 211, landscape-right gives y = 0.75 * 844 = 633, and upside down gives x
// = 0.75 * 390 = 292.5. The two portrait cases pin the corners: 0 and 1 are both valid and map to
// the very edges.
TEST_F(InputDriverTest, TouchesLandWhereThePictureAsShownWasTouched) {
  const struct {
    DeviceOrientation picture;
    const char* line;
    const char* event;
  } cases[] = {
      {DeviceOrientation::landscapeLeft, R"({"type":"touch","phase":"down","x":0.25,"y":0.5})", "touch down 195,211"},
      {DeviceOrientation::landscapeRight, R"({"type":"touch","phase":"move","x":0.25,"y":0.5})", "touch down 195,633"},
      {DeviceOrientation::portraitUpsideDown, R"({"type":"touch","phase":"up","x":0.25,"y":0.5})",
       "touch up 292.5,422"},
      {DeviceOrientation::portrait, R"({"type":"touch","phase":"down","x":0,"y":0})", "touch down 0,0"},
      {DeviceOrientation::portrait, R"({"type":"touch","phase":"up","x":1,"y":1})", "touch up 390,844"},
  };
  make();
  std::vector<std::string> expected;
  for (const auto& c : cases) {
    picture->set(c.picture);
    submit(c.line);
    expected.push_back(c.event);
    // Waiting for each event before the next `picture->set` makes sure that no touch is mapped
    // with the orientation of the following case.
    EXPECT_EQ(sent(expected.size()), expected);
  }
}

// The single-finger down in the middle goes out as a plain touch and does not end the gesture. The
// first single-finger up therefore lifts both fingers at its own point, 0.5 * 390 = 195 and 0.25 *
// 844 = 211. With the gesture over, the identical second up is an ordinary one-finger lift.
TEST_F(InputDriverTest, LiftingOneFingerAfterATwoFingerGestureLiftsBothWhereItEnded) {
  make();
  for (const char* line : {
           R"({"type":"touch","phase":"down","x":0.1,"y":0.1,"x2":0.5,"y2":0.5})",
           R"({"type":"touch","phase":"move","x":0.2,"y":0.25,"x2":0.6,"y2":0.75})",
           R"({"type":"touch","phase":"down","x":0.5,"y":0.5})", // one finger: the gesture goes on
           R"({"type":"touch","phase":"up","x":0.5,"y":0.25})",
           R"({"type":"touch","phase":"up","x":0.5,"y":0.25})",
       }) {
    submit(line);
  }
  EXPECT_EQ(sentBeforeMarker(), (std::vector<std::string>{
                                    "two-finger down 39,84.4 195,422",
                                    "two-finger down 78,211 234,633",
                                    "touch down 195,422",
                                    "two-finger up 195,211 195,211",
                                    "touch up 195,211",
                                }));
}

TEST_F(InputDriverTest, KeysAndButtons) {
  make();
  for (const char* line : {
           R"({"type":"key","key":"enter"})",
           R"({"type":"key","key":"backspace"})",
           R"({"type":"key","key":"up"})",
           R"({"type":"button","button":"home"})",
           R"({"type":"button","button":"lock"})",
           R"({"type":"button","button":"app-switch"})",
           R"({"type":"button","button":"back"})",
           R"({"type":"button","button":"volume-up"})",
           R"({"type":"button","button":"back"})",
           R"({"type":"button","button":"volume-down"})",
       }) {
    submit(line);
  }
  // Ten commands give six events: back and the volume buttons send nothing to the device. The app
  // switcher is two home presses 0.15 s apart in one composite, so no other command can come
  // between them. Once the marker has arrived, the notices and log lines of the earlier commands
  // can be checked without another wait.
  EXPECT_EQ(sentBeforeMarker(),
            (std::vector<std::string>{"press 40", "press 42", "press 82", "home", "lock", "[home; delay 0.15; home]"}));
  // The volume notice once per session, the back line every time.
  EXPECT_EQ(written(), framedNotice("Volume buttons are not available on iOS Simulators in Vemra yet."));
  EXPECT_EQ(linesWith(captured(), "back"),
            std::vector<std::string>(2, "[vemra-sim-helper] info: iOS has no back button; ignored.\n"));
}

class InputDriverRotation : public InputDriverTest, public testing::WithParamInterface<bool> {};

// Turning the picture left from portrait asks for landscape-left, while the device event names
// landscape-right. With a screen watcher the picture stays portrait, since the watcher is never
// started; without one it follows the turn at once.
TEST_P(InputDriverRotation, SendsTheCrossedDeviceOrientationAndTurnsThePictureUnlessItFollowsTheScreen) {
  const bool followsScreen = GetParam();
  make(DeviceOrientation::portrait, followsScreen);
  submit(R"({"type":"rotate","direction":"left"})");
  EXPECT_EQ(sentBeforeMarker().back(), "orientation landscape-right");
  EXPECT_EQ(picture->current(), followsScreen ? DeviceOrientation::portrait : DeviceOrientation::landscapeLeft);

  // A turn that fails changes nothing: the next one starts from the last that worked.
  simulator->hid()->failSends("The device is busy.");
  // Failed sends are counted too, which is how the test knows that the second turn was tried.
  // Clearing the failure before that could let the turn succeed.
  const int sends = simulator->hid()->sendCount();
  submit(R"({"type":"rotate","direction":"left"})");
  ASSERT_TRUE(test::eventually([&] { return simulator->hid()->sendCount() == sends + 1; }));
  simulator->hid()->failSends(std::nullopt);
  submit(R"({"type":"rotate","direction":"right"})");
  // Right from landscape-left gives portrait. Had the failed left turn been remembered, the start
  // would have been upside down and this turn would have ended in landscape-left.
  EXPECT_EQ(sentBeforeMarker().back(), "orientation portrait");
  EXPECT_EQ(picture->current(), DeviceOrientation::portrait);

  // Each turn that went through is told to the picture's owner, which alone turns the picture.
  const std::vector<DeviceOrientation> asked{DeviceOrientation::landscapeLeft, DeviceOrientation::portrait};
  EXPECT_EQ(turns(), asked);
  EXPECT_EQ(linesWith(captured(), " warn: "),
            std::vector<std::string>{warnLine("Input rotate(left) failed: The device is busy.")});
}

INSTANTIATE_TEST_SUITE_P(PictureFollowsTheScreen, InputDriverRotation, testing::Bool());

// 225 is left shift, and letters count up from 4 for "a", so "H" is shift with 11, and "!" is
// shift with 30, the "1" key. Shift is released after each shifted stroke, even between "A" and
// "B". Four commands give three events, because empty text sends nothing.
TEST_F(InputDriverTest, TypeableTextIsOneCompositeWithShiftAroundEachShiftedStroke) {
  make();
  for (const char* line : {
           R"({"type":"text","text":"Hi!"})",
           R"({"type":"text","text":"AB"})",
           R"({"type":"text","text":""})",
           R"({"type":"text","text":"hello"})",
       }) {
    submit(line);
  }
  EXPECT_EQ(sentBeforeMarker(),
            (std::vector<std::string>{
                "[key down 225; key down 11; key up 11; key up 225; key down 12; key up 12; "
                "key down 225; key down 30; key up 30; key up 225]",
                "[key down 225; key down 4; key up 4; key up 225; key down 225; key down 5; key up 5; key up 225]",
                "[key down 11; key up 11; key down 8; key up 8; key down 15; key up 15; key down 15; key up 15; "
                "key down 18; key up 18]",
            }));
  EXPECT_EQ(linesWith(captured(), " warn: "), std::vector<std::string>{});
}

class InputDriverPaste : public InputDriverTest {
protected:
  void SetUp() override {
    InputDriverTest::SetUp();
    // A tool that exits or never reads its input would otherwise end the whole test process with
    // SIGPIPE when the text is written to it.
    std::signal(SIGPIPE, SIG_IGN); // as the helper has it
  }
  void TearDown() override {
    std::filesystem::remove(pasteboard);
    InputDriverTest::TearDown();
  }
  // Returns an empty string while the file does not exist, so a test can poll it before the tool
  // has created it.
  std::string pasted() const {
    std::ifstream in(pasteboard);
    return {std::istreambuf_iterator<char>(in), {}};
  }

  // The process id in the name keeps test processes running at the same time out of each other's
  // file.
  const std::string pasteboard =
      (std::filesystem::temp_directory_path() / ("vemra-pasteboard-" + std::to_string(getpid()))).string();
};

// One character that cannot be typed, here "é", sends the whole text through the tool's standard
// input. In the script `$1` is the file and `$2` the identifier appended by the driver, and both
// end up in the file. The chord is left command (227) with "v" (25); it follows the finished copy,
// so the file is complete once the marker is seen.
TEST_F(InputDriverPaste, TextWithAnUntypeableCharacterIsPastedWholeThenCommandV) {
  // The tool gets the simulator's identifier last.
  library.setPasteboardCommand({"/bin/sh", "-c", "cat >\"$1\"; printf ' %s' \"$2\" >>\"$1\"", "sh", pasteboard});
  make();
  submit(R"({"type":"text","text":"ab h\u00e9llo"})");
  EXPECT_EQ(sentBeforeMarker(), std::vector<std::string>{"[key down 227; key down 25; key up 25; key up 227]"});
  EXPECT_EQ(pasted(), std::string("ab héllo ") + udid);
}

// The script reads all its input and then fails, so only the exit status tells of the failure.
// Command-V after that would paste whatever the pasteboard held before.
TEST_F(InputDriverPaste, AFailedCopySendsNoChord) {
  library.setPasteboardCommand({"/bin/sh", "-c", "cat >/dev/null; exit 72"});
  make();
  submit(R"({"type":"text","text":"\u65e5\u672c\u8a9e"})");
  EXPECT_EQ(sentBeforeMarker(), std::vector<std::string>{});
  EXPECT_EQ(linesWith(captured(), " warn: "),
            std::vector<std::string>{warnLine("Input text(\"日本語\") failed: simctl pbcopy exited with 72")});
}

TEST_F(InputDriverPaste, StopEndsACopyInFlightWithoutWaitingForTheTool) {
  // `exec` replaces the shell but keeps its process id, so the number written to the file is that
  // of the `sleep` itself.
  library.setPasteboardCommand({"/bin/sh", "-c", "echo $$ >\"$1\"; exec sleep 60", "sh", pasteboard});
  make();
  submit(R"({"type":"text","text":"\u00e9"})");
  // The line feed is written last, so waiting for it avoids parsing half a number.
  ASSERT_TRUE(test::eventually([&] { return pasted().ends_with("\n"); }));
  const pid_t tool = std::stoi(pasted());
  driver->stop();
  // Signal 0 only asks whether the process exists, and one that has ended but was not yet reaped
  // still counts as existing. ESRCH therefore shows that it was both ended and reaped, well before
  // its 60 seconds were up.
  EXPECT_TRUE(test::eventually([&] { return kill(tool, 0) != 0 && errno == ESRCH; }, 5s)) << "the tool still runs";
  driver.reset();
  EXPECT_EQ(simulator->hid()->events().size(), 0u);
}

// Line breaks, whether in the device's message or in the typed text, must appear as escapes.
// Otherwise one failure would spread over several lines, and typed text could start a log line
// that looks like the helper's own.
TEST_F(InputDriverTest, EachFailedCommandIsOneWarningNamingItsValuesEchoed) {
  simulator->hid()->failSends("The device could not deliver\r\nthe HID event.");
  make();
  const std::pair<const char*, const char*> cases[] = {
      {R"({"type":"touch","phase":"down","x":0.5,"y":0.25})", "touch(down, 0.5, 0.25)"},
      {R"({"type":"touch","phase":"move","x":0.5,"y":0.25,"x2":1,"y2":0})", "touch(move, 0.5, 0.25, 1, 0)"},
      {R"({"type":"text","text":"Hi"})", R"(text("Hi"))"},
      {R"({"type":"text","text":"Hi\n[vemra-sim-helper] info: forged"})",
       R"(text("Hi\n[vemra-sim-helper] info: forged"))"},
      {R"({"type":"key","key":"tab"})", "key(tab)"},
      {R"({"type":"button","button":"app-switch"})", "button(app-switch)"},
      {R"({"type":"rotate","direction":"right"})", "rotate(right)"},
  };
  std::vector<std::string> expected;
  for (const auto& [line, command] : cases) {
    submit(line);
    expected.push_back(
        warnLine(std::string("Input ") + command + " failed: The device could not deliver\\r\\nthe HID event."));
  }
  // Each command makes exactly one send, including the text and the app switcher, which are
  // composites. The count can rise before the last warning is written, so the driver is destroyed
  // before the log is read.
  ASSERT_TRUE(test::eventually([&] { return simulator->hid()->sendCount() == static_cast<int>(std::size(cases)); }));
  driver.reset();
  EXPECT_EQ(linesWith(captured(), " warn: "), expected);
}

// The volume button would normally cause a notice of its own. That only the connection notice
// appears, after 20 commands, shows that input is discarded without further messages once
// connecting has failed.
TEST_F(InputDriverTest, AFailedConnectionIsSaidOnceAndThenInputGoesQuietly) {
  simulator->failHidConnect("The device refused\nthe HID connection.");
  make();
  for (int i = 0; i < 20; ++i) submit(R"({"type":"button","button":"volume-up"})");
  std::string notices;
  ASSERT_TRUE(test::eventually([&] {
    notices += written();
    return !notices.empty();
  }));
  driver.reset();
  // Collects what was written after the first notice was seen, so a repeated notice would show up
  // in the comparison.
  notices += written();
  EXPECT_EQ(notices,
            framedNotice("Touch and keys are unavailable on this simulator: The device refused\\nthe HID connection."));
  EXPECT_EQ(captured(), "[vemra-sim-helper] error: HID connection failed: The device refused\\nthe HID connection.\n");
}

// A simulator whose launchd_sim started moments ago holds input back until
// it is ten seconds old, when its input goes through Device Hub; a start
// time ahead of the clock holds it no longer than a fresh start.
TEST_F(InputDriverTest, ReadinessWaitDependsOnTheTransportAndTheSimulatorsAge) {
  using platform::HidTransport;
  struct Process {
    std::int32_t pid;
    double age; // seconds
    // When false, the process is given another identifier in its arguments and must not influence
    // the wait.
    bool ours = true;
  };
  const struct {
    const char* name;
    HidTransport transport;
    bool dtuhidd;
    std::vector<Process> processes;
    // An age of 3.15 s leaves 10 - 3.15 = 6.85 s, less the moment needed to get there, which is
    // logged as 6.8. A start 60 s in the future is capped at the full 10.0. Null means that the
    // key must go through without a wait.
    const char* wait; // the logged seconds, when it waits
  } cases[] = {
      {"young, dtuhid", HidTransport::dtuhid, false, {{100, 3.15}}, "6.8"},
      {"old, dtuhid", HidTransport::dtuhid, false, {{100, 11}}, nullptr},
      {"young, indigo", HidTransport::indigo, false, {{100, 3.15}}, nullptr},
      {"young, indigo with dtuhidd", HidTransport::indigo, true, {{100, 3.15}}, "6.8"},
      {"another simulator's young launchd_sim", HidTransport::dtuhid, false, {{100, 11}, {200, 3.15, false}}, nullptr},
      {"the newest of ours counts (young)", HidTransport::dtuhid, false, {{100, 11}, {200, 3.15}}, "6.8"},
      {"the newest of ours counts (old)", HidTransport::dtuhid, false, {{100, 3.15}, {200, 11}}, nullptr},
      {"started ahead of the clock", HidTransport::dtuhid, false, {{100, -60}}, "10.0"},
      {"no launchd_sim", HidTransport::dtuhid, false, {}, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::FakeSimulatorLibrary fresh;
    simulator = fresh.addSimulator(udid);
    simulator->hid()->setTransport(c.transport);
    for (const Process& p : c.processes) {
      const auto started = std::chrono::duration_cast<std::chrono::microseconds>(
          std::chrono::system_clock::now().time_since_epoch() - std::chrono::duration<double>(p.age));
      fresh.processes.addProcess("launchd_sim", {p.pid, {"launchd_sim", "--udid", p.ours ? udid : "OTHER"}});
      fresh.processes.setStartTime(
          p.pid, platform::ProcessStartTime{started.count() / 1'000'000, started.count() % 1'000'000});
      // With the indigo transport it is this child process that makes a young simulator wait.
      if (c.dtuhidd) fresh.processes.addChild(p.pid, "dtuhidd", p.pid + 1);
    }
    // The log grows over all cases, so each case looks only at what follows this prefix.
    const std::string before = capturedSoFar();
    driver = std::make_unique<InputDriver>(
        simulator, mapper(), NoticeSink(writer), DeviceOrientation::portrait, [](DeviceOrientation) {}, fresh);
    submit(R"({"type":"key","key":"enter"})");
    if (c.wait) {
      // A loaded machine reaches the wait later, so it is shorter, never longer.
      const std::regex waiting(
          R"(\[vemra-sim-helper\] info: Waiting (\d+\.\d) s for Device Hub input to be ready\.\n)");
      // `logged` refers into this string, so it must outlive the lambda and stay unchanged after
      // the match.
      std::string since;
      std::smatch logged;
      EXPECT_TRUE(test::eventually([&] {
        since = capturedSoFar().substr(before.size());
        return std::regex_search(since, logged, waiting);
      })) << since;
      if (!logged.empty()) {
        EXPECT_LE(std::stod(logged[1]), std::stod(c.wait));
        // Allows for up to a second of delay, so for "6.8" the logged value must be above 5.8 and
        // at most 6.8.
        EXPECT_GT(std::stod(logged[1]), std::stod(c.wait) - 1);
      }
      driver->stop(); // long before the wait is over
      driver.reset(); // and the worker has ended
      EXPECT_EQ(simulator->hid()->events().size(), 0u) << "input went in before the simulator was ready";
      EXPECT_EQ(linesWith(capturedSoFar().substr(before.size()), "error: "), std::vector<std::string>{})
          << "a stop during the wait is no failure";
    } else {
      EXPECT_EQ(sent(1), std::vector<std::string>{"press 40"});
      driver.reset();
    }
  }
  EXPECT_EQ(occurrences(captured(), "Waiting "), 4u) << "one line for each case that waits, no more";
  EXPECT_EQ(written(), "") << "a notice after stop() could follow the session's `ended`";
}

// The worker is held by a short readiness wait while the input comes in.
TEST_F(InputDriverTest, CommandsWaitingForTheConnectionArePlayedInOrderAndOverflowIsDropped) {
  // 8.5 s old leaves about 1.5 s of waiting, enough to submit all 600 commands before the first is
  // played.
  launchdSim(100, std::chrono::milliseconds(8'500));
  make();
  for (int i = 0; i < 600; ++i) {
    submit(R"({"type":"touch","phase":"down","x":)" + number(i / 1000.0) + R"(,"y":0})");
  }
  const auto events = sent(512);
  ASSERT_EQ(events.size(), 512u);
  // The queue keeps the oldest 512 and refuses the 600 - 512 = 88 that follow, so the indexes run
  // on without a gap. For example, i = 500 lands at 0.5 * 390 = 195.
  for (int i = 0; i < 512; ++i) EXPECT_EQ(events[i], "touch down " + number(i / 1000.0 * 390) + ",0") << i;
  driver.reset();
  EXPECT_EQ(linesWith(captured(), " warn: "),
            std::vector<std::string>(88, warnLine("Input queue full; dropped an input event.")));
}

// The one event left is the marker, which also shows that the connection was up before the stop.
// 600 commands are more than the queue holds, so queueing them would have logged overflow
// warnings. Stopping and then destroying the driver disconnects once, not twice.
TEST_F(InputDriverTest, CommandsAfterStopAreDiscardedSilently) {
  make();
  EXPECT_EQ(sentBeforeMarker(), std::vector<std::string>{});
  driver->stop();
  for (int i = 0; i < 600; ++i) submit(R"({"type":"key","key":"enter"})");
  driver.reset();
  EXPECT_EQ(simulator->hid()->events().size(), 1u);
  EXPECT_EQ(simulator->hid()->disconnectCount(), 1);
  EXPECT_EQ(linesWith(captured(), " warn: "), std::vector<std::string>{});
}

} // namespace
