// The probe's report, byte for byte, against the fake library.
#include "helper/arguments.hpp"
#include "helper/probe.hpp"
#include "support/fake_simulator_library.hpp"
#include "support/host_architecture.hpp"
#include "support/pipe.hpp"
#include "support/stderr_capture.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <functional>
#include <optional>
#include <string>
#include <vector>

using namespace vemra;
using test::FakeObjectRuntime;
using test::FakeScreenClass;
using test::FakeSimulator;
using test::FakeSimulatorLibrary;

namespace {

// One fake library holding one simulator, UDID-1. Members are initialised in the order they are
// declared, so library has to stay above simulator and access, which are both built from it.
struct Simulated {
  // The reports show this version as "15.4": the zero patch number is left out.
  Simulated() { library.setXcodeVersion({15, 4, 0}); }

  ProbeReport probe(std::vector<std::string> options) {
    // Arguments expects the command's name ahead of its options, so an empty list becomes
    // {"probe"} and withUdid becomes {"probe", "--udid", "UDID-1"}.
    options.insert(options.begin(), "probe");
    return probeReport(access, Arguments(options));
  }

  FakeSimulatorLibrary library;
  std::shared_ptr<FakeSimulator> simulator = library.addSimulator("UDID-1");
  SimulatorAccess::Frameworks access{library};
};

// The expected text with "ARCH" standing for the helper's architecture.
std::string expected(std::string text) {
  // Replaces the first "ARCH" only; the lower-case key "arch" does not match. A text without the
  // marker makes find return npos, and replace then throws std::out_of_range, so every expected
  // text must contain it.
  text.replace(text.find("ARCH"), 4, test::hostArchitecture());
  return text;
}

std::string textOf(const Bytes& json) { return std::string(json.begin(), json.end()); }

const std::vector<std::string> withUdid{"--udid", "UDID-1"};

} // namespace

// Each case changes a fresh setup through arrange, probes it, and compares the JSON, the verdict,
// the written line and what is left connected. The JSON is compared as text, so key order and
// escaping count as well as the values.
TEST(Probe, ReportsEveryPathByteForByte) {
  struct Case {
    std::string what;
    std::vector<std::string> options;
    std::function<void(Simulated&)> arrange;
    std::string json;
    bool ok;
  };
  // With or without --udid: no simulator is looked at.
  const std::string hidClientMissing =
      R"({"arch":"ARCH","developerDirectory":"\/Applications\/Xcode.app\/Contents\/Developer","error":"SimulatorKit's )"
      R"(HID client is missing from this Xcode.","frameworksLoaded":true,"helperVersion":"1.0.0",)"
      R"("hidClientAvailable":false,"ok":false,"xcodeVersion":"15.4"})";
  // Keys stand in alphabetical order and slashes are escaped as \/. Which keys appear shows how
  // far the probe got: without a surface there is neither orientation nor screen, while a refused
  // HID connection still reports both beside "inputOk":false. Without --udid, or without the HID
  // client class, inputOk is absent altogether. In these raw strings a backslash stands for
  // itself, so the doubled one in the echoed text means that the line break had already been
  // turned into a visible \n before the JSON was encoded.
  const Case cases[] = {
      {"no --udid",
       {},
       [](Simulated&) {},
       R"({"arch":"ARCH","developerDirectory":"\/Applications\/Xcode.app\/Contents\/Developer","frameworksLoaded":true,)"
       R"("helperVersion":"1.0.0","hidClientAvailable":true,"ok":true,"xcodeVersion":"15.4"})",
       true},
      {"the full report", withUdid, [](Simulated&) {},
       R"({"arch":"ARCH","developerDirectory":"\/Applications\/Xcode.app\/Contents\/Developer","frameworksLoaded":true,)"
       R"("helperVersion":"1.0.0","hidClientAvailable":true,"inputOk":true,"inputTransport":"dtuhid","ok":true,)"
       R"("orientation":"portrait","screen":{"height":2532,"scale":3,"width":1170},"xcodeVersion":"15.4"})",
       true},
      {"frameworks missing", withUdid, [](Simulated& s) { s.library.failLoad("no Xcode here"); },
       R"({"arch":"ARCH","error":"Could not load Xcode's simulator frameworks (no Xcode here). Install Xcode and )"
       R"(select it with xcode-select.","frameworksLoaded":false,"helperVersion":"1.0.0","ok":false})",
       false},
      {"HID client class missing, no --udid",
       {},
       [](Simulated& s) { s.library.runtime.removeClass(FakeObjectRuntime::hidClientClassName); },
       hidClientMissing,
       false},
      {"HID client class missing, --udid ignored", withUdid,
       [](Simulated& s) { s.library.runtime.removeClass(FakeObjectRuntime::hidClientClassName); }, hidClientMissing,
       false},
      {"unknown simulator",
       {"--udid", "NOPE"},
       [](Simulated&) {},
       R"({"arch":"ARCH","developerDirectory":"\/Applications\/Xcode.app\/Contents\/Developer","error":"No simulator )"
       R"(with id NOPE.","frameworksLoaded":true,"helperVersion":"1.0.0","hidClientAvailable":true,"inputOk":false,)"
       R"("ok":false,"xcodeVersion":"15.4"})",
       false},
      {"the library's own error", withUdid,
       [](Simulated& s) { s.library.failControl("The device set \"x\" is unreadable."); },
       R"({"arch":"ARCH","developerDirectory":"\/Applications\/Xcode.app\/Contents\/Developer","error":"The device set )"
       R"(\"x\" is unreadable.","frameworksLoaded":true,"helperVersion":"1.0.0","hidClientAvailable":true,)"
       R"("inputOk":false,"ok":false,"xcodeVersion":"15.4"})",
       false},
      {"no screen", withUdid, [](Simulated& s) { s.simulator->framebuffer()->setSurface(nullptr); },
       R"({"arch":"ARCH","developerDirectory":"\/Applications\/Xcode.app\/Contents\/Developer","error":"The )"
       R"(simulator's screen has no surface yet. Wait for it to finish booting.","frameworksLoaded":true,)"
       R"("helperVersion":"1.0.0","hidClientAvailable":true,"inputOk":false,"ok":false,"xcodeVersion":"15.4"})",
       false},
      {"HID connection fails", withUdid, [](Simulated& s) { s.simulator->failHidConnect("The device refused."); },
       R"({"arch":"ARCH","developerDirectory":"\/Applications\/Xcode.app\/Contents\/Developer","error":"The device )"
       R"(refused.","frameworksLoaded":true,"helperVersion":"1.0.0","hidClientAvailable":true,"inputOk":false,)"
       R"("ok":false,"orientation":"portrait","screen":{"height":2532,"scale":3,"width":1170},"xcodeVersion":"15.4"})",
       false},
      {"the library's text echoed", withUdid,
       [](Simulated& s) { s.simulator->failHidConnect("The device refused\nthe HID connection."); },
       R"({"arch":"ARCH","developerDirectory":"\/Applications\/Xcode.app\/Contents\/Developer","error":"The device )"
       R"(refused\\nthe HID connection.","frameworksLoaded":true,"helperVersion":"1.0.0","hidClientAvailable":true,)"
       R"("inputOk":false,"ok":false,"orientation":"portrait","screen":{"height":2532,"scale":3,"width":1170},)"
       R"("xcodeVersion":"15.4"})",
       false},
      {"orientation unreadable, over indigo, scale 2.5", withUdid,
       [](Simulated& s) {
         // An orientation that cannot be read is reported as "unknown" and does not fail the
         // probe: ok stays true.
         s.library.runtime.screenClass.answerNothing(FakeScreenClass::Step::screenProperties);
         s.simulator->hid()->setTransport(platform::HidTransport::indigo);
         // A fractional scale keeps its fraction, 2.5, where the default scale of the other cases
         // is printed as a plain 3.
         s.simulator->setScreenInfo(platform::ScreenInfo{1640, 2360, 2.5f});
       },
       R"({"arch":"ARCH","developerDirectory":"\/Applications\/Xcode.app\/Contents\/Developer","frameworksLoaded":true,)"
       R"("helperVersion":"1.0.0","hidClientAvailable":true,"inputOk":true,"inputTransport":"indigo","ok":true,)"
       R"("orientation":"unknown","screen":{"height":2360,"scale":2.5,"width":1640},"xcodeVersion":"15.4"})",
       true},
      {"turned", withUdid, [](Simulated& s) { s.library.runtime.screenClass.setOrientation(4); },
       R"({"arch":"ARCH","developerDirectory":"\/Applications\/Xcode.app\/Contents\/Developer","frameworksLoaded":true,)"
       R"("helperVersion":"1.0.0","hidClientAvailable":true,"inputOk":true,"inputTransport":"dtuhid","ok":true,)"
       R"("orientation":"landscape-left","screen":{"height":2532,"scale":3,"width":1170},"xcodeVersion":"15.4"})",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Built anew on each pass, because arrange removes classes and plants failures that would
    // otherwise carry over into the next case.
    Simulated setup;
    c.arrange(setup);
    const ProbeReport report = setup.probe(c.options);
    EXPECT_EQ(textOf(report.json), expected(c.json));
    EXPECT_EQ(report.ok, c.ok);
    test::Pipe out;
    // The result is the exit code and follows the verdict: 0 for a report that is ok, 1 for one
    // that is not, even though both are written in full.
    EXPECT_EQ(writeProbeReport(report, out.write), c.ok ? 0 : 1);
    // The writer adds the newline; the report's own bytes end at the closing brace.
    EXPECT_EQ(out.available(), expected(c.json) + "\n");
    // Nothing is left attached or connected, whichever way it went.
    EXPECT_FALSE(setup.simulator->framebuffer()->attached());
    // Only a report with "inputOk":true got a connection, so only then is one disconnect due. A
    // refused connection says false and a run without --udid has no such key; both must count
    // zero.
    const bool connected = textOf(report.json).find(R"("inputOk":true)") != std::string::npos;
    EXPECT_EQ(setup.simulator->hid()->disconnectCount(), connected ? 1 : 0);
  }
}

TEST(Probe, DetachesTheScreenBeforeItConnectsInput) {
  Simulated setup;
  // Starts empty so that a probe which never connects fails too: an empty optional does not equal
  // false.
  std::optional<bool> attachedAtConnect;
  // Runs while the probe is connecting, the only moment at which the order shows; afterwards the
  // screen is detached whichever step came first.
  setup.simulator->onHidConnect([&] { attachedAtConnect = setup.simulator->framebuffer()->attached(); });
  EXPECT_TRUE(setup.probe(withUdid).ok);
  EXPECT_EQ(attachedAtConnect, false);
}

TEST(Probe, AReportThatCannotBeWrittenAsJsonBecomesOkFalseButKeepsItsVerdict) {
  Simulated setup;
  // JSON has no way to write infinity, so encoding the report fails although the probe itself
  // succeeded.
  setup.simulator->setScreenInfo(platform::ScreenInfo{1170, 2532, INFINITY});
  const ProbeReport report = setup.probe(withUdid);
  // The fallback text says false while report.ok stays true: the verdict comes from what the probe
  // found, not from the text.
  EXPECT_EQ(textOf(report.json), R"({"ok":false})");
  EXPECT_TRUE(report.ok);
}

// Adds the capture of standard error. It needs a suite name of its own, since GoogleTest does not
// allow TEST and TEST_F to share one.
class ProbeWarnings : public test::StderrCapture {};

TEST_F(ProbeWarnings, WithoutXcodesScreenClassTheOrientationIsUnknownAfterOneWarning) {
  Simulated setup;
  setup.library.runtime.removeClass(FakeObjectRuntime::screenClassName);
  const ProbeReport report = setup.probe(withUdid);
  // Looks for the two keys as one piece of text, which works because they are neighbours in the
  // sorted report.
  EXPECT_NE(textOf(report.json).find(R"("ok":true,"orientation":"unknown")"), std::string::npos) << textOf(report.json);
  // Compares everything captured, so a second warning would fail the test as surely as a missing
  // one.
  EXPECT_EQ(captured(),
            "[vemra-sim-helper] warn: Cannot read the orientation: SimulatorKit.SimDeviceScreen is missing.\n");
}

// A report that does not get out fails the probe, whatever it found.
TEST_F(ProbeWarnings, AReportThatCannotBeWrittenExitsWithOne) {
  // Without this, writing to a pipe that has no reader would end the test process by signal
  // instead of returning the error that the message below quotes.
  std::signal(SIGPIPE, SIG_IGN); // as the helper has it
  Simulated setup;
  const ProbeReport report = setup.probe(withUdid);
  // Makes sure that the 1 expected below can only come from the failed write and not from the
  // probe's verdict.
  ASSERT_TRUE(report.ok);
  test::Pipe out;
  // With the only reader gone, the write fails with "Broken pipe".
  out.closeRead();
  EXPECT_EQ(writeProbeReport(report, out.write), 1);
  EXPECT_EQ(captured(), "[vemra-sim-helper] error: Could not write the probe report to stdout (Broken pipe).\n");
}
