// The screenshot command up to its output, against the fake library and a
// renderer that keeps what it was given.
#include "helper/arguments.hpp"
#include "helper/helper_error.hpp"
#include "helper/screenshot.hpp"
#include "helper/usage.hpp"
#include "support/fake_image_renderer.hpp"
#include "support/fake_simulator_library.hpp"
#include "support/stderr_capture.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

using namespace vemra;
using test::FakeScreenClass;
using test::FakeSimulator;
using test::FakeSimulatorLibrary;

namespace {

// The fixture of both test groups below. Members are built in the order they are declared, so
// library has to stay first: simulator is added to it and access is constructed from it.
struct Simulated {
  Bytes take(std::vector<std::string> options) {
    // The command name goes in front, so a case lists only its options: udidOnly becomes
    // "screenshot", "--udid", "UDID-1".
    options.insert(options.begin(), "screenshot");
    return screenshotPng(access, renderer, Arguments(options));
  }

  FakeSimulatorLibrary library;
  std::shared_ptr<FakeSimulator> simulator = library.addSimulator("UDID-1");
  test::FakeImageRenderer renderer;
  SimulatorAccess::Frameworks access{library};
};

const std::vector<std::string> udidOnly{"--udid", "UDID-1"};

std::vector<std::string> withOrientation(const std::string& name) {
  return {"--udid", "UDID-1", "--orientation", name};
}

} // namespace

// Each case gets a fresh fixture, and the turn count is checked twice: in the call the renderer
// recorded and in the fourth byte of the picture it returned. The raw simulator values 1, 2, 3 and
// 4 lead to 0, 2, 1 and 3 turns. Rows with a valid option pair it with a raw value that would give
// another count, so "portrait" with raw 4 must give 0, not 3.
TEST(Screenshot, TurnsByTheOptionElseByTheSimulatorElsePortrait) {
  struct Case {
    std::string what;
    std::vector<std::string> options;
    std::optional<std::uint32_t> simulatorOrientation; // raw; absent: unreadable
    int turns;
    // False only where the option names a valid orientation; a rejected name such as "sideways"
    // falls through to the simulator.
    bool simulatorAsked;
  };
  const Case cases[] = {
      {"option landscape-left", withOrientation("landscape-left"), 1, 3, false},
      {"option landscape-right", withOrientation("landscape-right"), 1, 1, false},
      {"option upside down", withOrientation("portrait-upside-down"), 1, 2, false},
      {"option portrait, simulator turned", withOrientation("portrait"), 4, 0, false},
      {"simulator landscape-left", udidOnly, 4, 3, true},
      {"simulator landscape-right", udidOnly, 3, 1, true},
      {"simulator upside down", udidOnly, 2, 2, true},
      {"simulator portrait", udidOnly, 1, 0, true},
      {"a name that is none counts as none", withOrientation("sideways"), 3, 1, true},
      {"names are case-sensitive", withOrientation("Portrait"), 2, 2, true},
      {"unreadable orientation", udidOnly, std::nullopt, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Simulated setup;
    // An absent value makes the screen properties step answer nothing, which must end as portrait,
    // 0 turns, and not as an error.
    if (c.simulatorOrientation) {
      setup.library.runtime.screenClass.setOrientation(*c.simulatorOrientation);
    } else {
      setup.library.runtime.screenClass.answerNothing(FakeScreenClass::Step::screenProperties);
    }
    EXPECT_EQ(setup.take(c.options), (Bytes{'p', 'n', 'g', static_cast<std::uint8_t>(c.turns)}));
    // Init arguments appear once the screen class has been instantiated, so an empty list means
    // the simulator was not asked. With a valid option both sides are true.
    EXPECT_EQ(setup.library.runtime.screenClass.initArguments().empty(), !c.simulatorAsked);

    const auto calls = setup.renderer.calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].clockwiseQuarterTurns, c.turns);
    // Compared by address, so a renderer handed a copy of the surface would fail here.
    EXPECT_EQ(calls[0].surface, setup.simulator->surface().get()); // the screen's current one, as it is
    EXPECT_FALSE(setup.simulator->framebuffer()->attached());
    // Exactly one detach per screenshot: 0 would mean the screen was never released, 2 that it was
    // released twice.
    EXPECT_EQ(setup.simulator->framebuffer()->detachCount(), 1);
  }
}

class ScreenshotWarnings : public test::StderrCapture {};

TEST_F(ScreenshotWarnings, WithoutXcodesScreenClassOneWarningAndAPortraitPicture) {
  Simulated setup;
  setup.library.runtime.removeClass(test::FakeObjectRuntime::screenClassName);
  EXPECT_EQ(setup.take(udidOnly), (Bytes{'p', 'n', 'g', 0}));
  // The whole captured text is compared, so a second warning or any other line on standard error
  // fails the test too.
  EXPECT_EQ(captured(),
            "[vemra-sim-helper] warn: Cannot read the orientation: SimulatorKit.SimDeviceScreen is missing.\n");
}

// Each case breaks one thing and expects the full error text. Only HelperError is caught, so
// another exception type fails the test as well.
TEST(Screenshot, FailuresCarryTheirTextsAndLeaveNothingAttached) {
  struct Case {
    std::string what;
    std::vector<std::string> options;
    // Runs after the fixture is built and before the command, and gets the whole fixture so that a
    // case can reach either the simulator or the renderer.
    std::function<void(Simulated&)> arrange;
    std::string text;
  };
  const Case cases[] = {
      {"no --udid", {"--orientation", "portrait"}, [](Simulated&) {}, "Missing --udid.\n" + std::string(usage)},
      {"empty --udid", {"--udid", ""}, [](Simulated&) {}, "Missing --udid.\n" + std::string(usage)},
      {"unknown simulator", {"--udid", "NOPE"}, [](Simulated&) {}, "No simulator with id NOPE."},
      {"shut down", udidOnly, [](Simulated& s) { s.simulator->setState(platform::SimulatorState::shutdown); },
       "Simulator UDID-1 is not booted (state: Shutdown)."},
      {"no screen info", udidOnly, [](Simulated& s) { s.simulator->setScreenInfo(std::nullopt); },
       "The simulator reports no screen to stream."},
      {"no framebuffer", udidOnly, [](Simulated& s) { s.simulator->failFramebuffer("The screen is gone."); },
       "Could not open the simulator's screen: The screen is gone."},
      {"no surface yet", udidOnly, [](Simulated& s) { s.simulator->framebuffer()->setSurface(nullptr); },
       "The simulator's screen has no surface yet. Wait for it to finish booting."},
      {"no PNG", udidOnly, [](Simulated& s) { s.renderer.fail(); }, "Could not encode the screenshot as PNG."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Simulated setup;
    c.arrange(setup);
    try {
      setup.take(c.options);
      // Reached only when the command returned a picture despite the arranged failure.
      ADD_FAILURE() << "no error";
    } catch (const HelperError& error) {
      EXPECT_EQ(error.description(), c.text);
    }
    // Checked after the error has been caught, when unwinding is over, so a screen opened before
    // the failure must already have been let go. The "no PNG" case gets as far as the renderer.
    EXPECT_FALSE(setup.simulator->framebuffer()->attached());
  }
}
