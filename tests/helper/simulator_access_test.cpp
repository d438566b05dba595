/*
 * Checks how a booted simulator is looked up by its id through SimulatorAccess::Frameworks,
 * against a fake library that counts loads and lookups and keeps the loggers it made. A lookup
 * first loads the frameworks, then asks the library for its control object, then matches the id
 * and the state, and each stage has its own error text. A successful load and the logger are kept
 * for later calls, while a failed load and the lookup itself are repeated. The remaining tests
 * cover the environment switch for debug logging and the version text.
 */
#include "helper/helper_error.hpp"
#include "helper/simulator_access.hpp"
#include "platform/library_error.hpp"
#include "support/fake_simulator_library.hpp"
#include "support/scoped_environment.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

using namespace vemra;
using platform::SimulatorState;
using test::FakeSimulatorLibrary;

// Besides the plain failures, two rows put line breaks into the id or the load reason. They must
// come out as the visible characters \n and \r, so that one error stays one line of output.
TEST(SimulatorAccess, LookupFailuresCarryTheirExactTexts) {
  struct Case {
    const char* what;
    std::function<void(FakeSimulatorLibrary&)> arrange;
    std::string udid;
    std::string text;
    // Each catch block below checks this flag, so a text that arrives in the wrong exception type
    // fails even when its words match.
    bool helperError; // else the library's own error, unchanged
  };
  // Builds the arrange step for one state. The inner lambda copies state because it runs long
  // after this call has returned.
  const auto inState = [](SimulatorState state) {
    return [state](FakeSimulatorLibrary& library) { library.addSimulator("UDID-1")->setState(state); };
  };
  const Case cases[] = {
      {"frameworks missing", [](auto& library) { library.failLoad("Xcode is not installed"); }, "UDID-1",
       "Could not load Xcode's simulator frameworks (Xcode is not installed). Install Xcode and select it with "
       "xcode-select.",
       true},
      {"no control object", [](auto& library) { library.failControl("The device set is unreadable."); }, "UDID-1",
       "The device set is unreadable.", false},
      {"unknown id", [](auto&) {}, "ABC", "No simulator with id ABC.", true},
      {"unknown id that would forge a line", [](auto&) {}, "X\n[vemra-sim-helper] info: forged",
       "No simulator with id X\\n[vemra-sim-helper] info: forged.", true},
      {"frameworks missing, for a reason that would break the line",
       [](auto& library) { library.failLoad("no Xcode\r\nat all"); }, "UDID-1",
       "Could not load Xcode's simulator frameworks (no Xcode\\r\\nat all). Install Xcode and select it with "
       "xcode-select.",
       true},
      {"id differs in case", [](auto& library) { library.addSimulator("UDID-1"); }, "udid-1",
       "No simulator with id udid-1.", true},
      {"shut down", inState(SimulatorState::shutdown), "UDID-1", "Simulator UDID-1 is not booted (state: Shutdown).",
       true},
      {"booting", inState(SimulatorState::booting), "UDID-1", "Simulator UDID-1 is not booted (state: Booting).", true},
      {"shutting down", inState(SimulatorState::shuttingDown), "UDID-1",
       "Simulator UDID-1 is not booted (state: Shutting Down).", true},
      {"creating", inState(SimulatorState::creating), "UDID-1", "Simulator UDID-1 is not booted (state: Creating).",
       true},
      {"unknown state", inState(SimulatorState::unknown), "UDID-1", "Simulator UDID-1 is not booted (state: Unknown).",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeSimulatorLibrary library;
    // The fake is arranged before the access object exists, so the failure is in place whenever
    // the frameworks are first loaded.
    c.arrange(library);
    SimulatorAccess::Frameworks access(library);
    try {
      access.bootedSimulator(c.udid);
      ADD_FAILURE() << "no error";
    } catch (const HelperError& error) {
      EXPECT_TRUE(c.helperError);
      EXPECT_EQ(error.description(), c.text);
    } catch (const platform::LibraryError& error) {
      EXPECT_FALSE(c.helperError);
      EXPECT_EQ(std::string(error.what()), c.text);
    }
  }
}

// Three lookups, the middle one failing on a simulator that is shut down, share one load and one
// logger.
TEST(SimulatorAccess, FindsTheBootedSimulatorAndLoadsTheFrameworksOnce) {
  FakeSimulatorLibrary library;
  const auto booted = library.addSimulator("UDID-1");
  library.addSimulator("UDID-2")->setState(SimulatorState::shutdown);
  SimulatorAccess::Frameworks access(library);

  EXPECT_EQ(access.bootedSimulator("UDID-1"), booted);
  EXPECT_THROW(access.bootedSimulator("UDID-2"), HelperError);
  EXPECT_EQ(access.bootedSimulator("UDID-1"), booted);

  EXPECT_EQ(library.loadCount(), 1);
  // The refused lookup of UDID-2 counts as well: 1 + 1 + 1 = 3.
  EXPECT_EQ(library.controlCount(), 3); // the lookup itself is never cached
  ASSERT_EQ(library.loggers().size(), 1u);
  // Compares addresses: the library must have been given the very logger it made, not another one.
  EXPECT_EQ(library.lastLoggerUsed(), library.loggers()[0].get());
}

TEST(SimulatorAccess, AFailedLoadIsTriedAgainAndTheLoggerIsMadeOnce) {
  FakeSimulatorLibrary library;
  library.addSimulator("UDID-1");
  library.failLoad("not yet");
  SimulatorAccess::Frameworks access(library);

  EXPECT_THROW(access.loadFrameworks(), HelperError);
  EXPECT_THROW(access.bootedSimulator("UDID-1"), HelperError);
  EXPECT_EQ(library.controlCount(), 0); // nothing is looked up without the frameworks
  // An absent reason ends the arranged failure, so the next load succeeds.
  library.failLoad(std::nullopt);
  EXPECT_NO_THROW(access.bootedSimulator("UDID-1"));
  // Already loaded by the lookup above, so this call must not load again.
  access.loadFrameworks();

  // Two failed attempts and one successful one make 3; a fourth would mean that success is not
  // remembered.
  EXPECT_EQ(library.loadCount(), 3);
  EXPECT_EQ(library.loggers().size(), 1u);
}

// Near misses such as "01", "true" and "1" with a space on either side leave the switch off, so
// the value is neither trimmed nor read as a number.
TEST(SimulatorAccess, TheDebugSwitchIsOnOnlyForExactlyOne) {
  test::ScopedEnvironment environment;
  const std::pair<std::optional<std::string>, bool> cases[] = {
      {"1", true}, {"true", false}, {"01", false}, {" 1", false},         {"1 ", false},
      {"", false}, {"yes", false},  {"0", false},  {std::nullopt, false},
  };
  for (const auto& [value, on] : cases) {
    SCOPED_TRACE(value.value_or("(absent)"));
    // Set before the access object is made and its logger requested, so the value is in place for
    // both.
    environment.set("VEMRA_SIM_HELPER_DEBUG", value);
    FakeSimulatorLibrary library;
    SimulatorAccess::Frameworks access(library);
    // Requested for its effect alone: the library makes the logger here, and its two flags are
    // then read back.
    access.logger();
    ASSERT_EQ(library.loggers().size(), 1u);
    EXPECT_EQ(library.loggers()[0]->toStandardError, on);
    EXPECT_EQ(library.loggers()[0]->debug, on);
  }
}

// Only a zero patch is dropped. A zero minor stays, so 16.0.0 gives "16.0" and 15.0.1 gives
// "15.0.1".
TEST(SimulatorAccess, XcodeVersionOmitsAZeroPatch) {
  const std::pair<platform::XcodeVersion, std::string> cases[] = {
      {{15, 2, 0}, "15.2"},
      {{15, 0, 1}, "15.0.1"},
      {{16, 0, 0}, "16.0"},
      {{9, 10, 12}, "9.10.12"},
  };
  for (const auto& [version, text] : cases) {
    FakeSimulatorLibrary library;
    library.setXcodeVersion(version);
    EXPECT_EQ(SimulatorAccess::Frameworks(library).xcodeVersionString(), text);
  }
}
