// The device list, byte for byte, against the fake library.
#include "helper/device_list.hpp"
#include "helper/helper_error.hpp"
#include "support/fake_simulator_library.hpp"
#include "support/log_lines.hpp"
#include "support/stderr_capture.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

using namespace vemra;
using platform::SimulatorState;
using test::FakeSimulatorLibrary;

namespace {

// Builds a new Frameworks over the given library on each call, so a library set to fail loading
// makes this helper throw. The bytes become a string so that a mismatch prints as readable JSON.
std::string listed(FakeSimulatorLibrary& library) {
  SimulatorAccess::Frameworks access(library);
  const Bytes json = deviceList(access);
  return std::string(json.begin(), json.end());
}

} // namespace

TEST(DeviceList, ListsEverySimulatorByNameThenUdid) {
  struct Case {
    std::string what;
    std::function<void(FakeSimulatorLibrary&)> arrange;
    std::string json;
  };
  // The JSON is compared as text, so key order (name, screen, state, udid), the absence of spaces
  // and the escaping of "/" as "\/" are all held fixed, not just the values.
  const Case cases[] = {
      {"an empty set", [](FakeSimulatorLibrary&) {}, R"({"devices":[]})"},
      {"by name, then by UDID, in bytes",
       [](FakeSimulatorLibrary& library) {
         // Added out of order on purpose: B precedes A under one name, so only the UDID tie-break
         // puts A first. UDID "0" sorts lowest yet is listed last, because the name decides first.
         // "Zebra" comes before "apple" because "Z" is byte 0x5A and "a" is 0x61; a case-blind
         // sort would swap them.
         library.addSimulator("B", "iPad")->setState(SimulatorState::shutdown);
         library.addSimulator("A", "iPad")->setState(SimulatorState::shutdown);
         library.addSimulator("0", "iPhone/Mini")->setState(SimulatorState::shutdown);
         library.addSimulator("C", "Zebra")->setState(SimulatorState::shutdown);
         library.addSimulator("D", "apple")->setState(SimulatorState::shutdown);
       },
       R"({"devices":[{"name":"Zebra","state":"Shutdown","udid":"C"},{"name":"apple","state":"Shutdown","udid":"D"},)"
       R"({"name":"iPad","state":"Shutdown","udid":"A"},{"name":"iPad","state":"Shutdown","udid":"B"},)"
       R"({"name":"iPhone\/Mini","state":"Shutdown","udid":"0"}]})"},
      {"the screen of booted ones only",
       [](FakeSimulatorLibrary& library) {
         // Left in the fake's default state, which the expected text shows as Booted with a
         // 1170x2532 screen at scale 3. The other four states must leave out the "screen" key.
         library.addSimulator("1", "a");
         library.addSimulator("2", "b")->setState(SimulatorState::booting);
         library.addSimulator("3", "c")->setState(SimulatorState::shuttingDown);
         library.addSimulator("4", "d")->setState(SimulatorState::creating);
         library.addSimulator("5", "e")->setState(SimulatorState::unknown);
       },
       R"({"devices":[{"name":"a","screen":{"height":2532,"scale":3,"width":1170},"state":"Booted","udid":"1"},)"
       R"({"name":"b","state":"Booting","udid":"2"},{"name":"c","state":"Shutting Down","udid":"3"},)"
       R"({"name":"d","state":"Creating","udid":"4"},{"name":"e","state":"Unknown","udid":"5"}]})"},
      {"a booted one without screen info, or without a usable scale",
       [](FakeSimulatorLibrary& library) {
         // Without screen info the key is left out altogether, not written as null, and the device
         // is still listed as Booted.
         library.addSimulator("1", "a")->setScreenInfo(std::nullopt);
         library.addSimulator("2", "b")->setScreenInfo(platform::ScreenInfo{1640, 2360, 2.5f});
         // A scale of 0 or infinity is listed as 1 while the pixel size is kept. JSON has no
         // number for infinity, so passing it through would break the list.
         library.addSimulator("3", "c")->setScreenInfo(platform::ScreenInfo{640, 960, 0});
         library.addSimulator("4", "d")->setScreenInfo(platform::ScreenInfo{640, 960, INFINITY});
       },
       R"({"devices":[{"name":"a","state":"Booted","udid":"1"},)"
       R"({"name":"b","screen":{"height":2360,"scale":2.5,"width":1640},"state":"Booted","udid":"2"},)"
       R"({"name":"c","screen":{"height":960,"scale":1,"width":640},"state":"Booted","udid":"3"},)"
       R"({"name":"d","screen":{"height":960,"scale":1,"width":640},"state":"Booted","udid":"4"}]})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new library for each case, so no simulators carry over from the one before.
    FakeSimulatorLibrary library;
    c.arrange(library);
    EXPECT_EQ(listed(library), c.json);
  }
}

TEST(DeviceList, FailsWithTheProbesTextWhenTheFrameworksDoNotLoad) {
  FakeSimulatorLibrary library;
  library.failLoad("no Xcode here");
  try {
    listed(library);
    // Reached only if nothing was thrown; without it, a list that succeeds would pass this test
    // unnoticed.
    ADD_FAILURE() << "listed without frameworks";
  } catch (const HelperError& error) {
    EXPECT_EQ(error.description(),
              "Could not load Xcode's simulator frameworks (no Xcode here). Install Xcode and select it with "
              "xcode-select.");
  }
}

class DeviceListWarnings : public test::StderrCapture {};

// Each device folder the set holds but cannot read is one warning, its
// folder and reason escaped; the devices that can be read are listed.
TEST_F(DeviceListWarnings, NameEachDeviceFolderThatCannotBeRead) {
  FakeSimulatorLibrary library;
  library.addSimulator("1", "a")->setState(SimulatorState::shutdown);
  library.addUnreadable({"/set/locked", "Permission denied"});
  // The line break in the folder and the tab in the reason must come out as backslash sequences,
  // so the text after the break cannot start a log line of its own.
  library.addUnreadable({"/set/bad\n[vemra-sim-helper] info: forged", "Is a\tdirectory"});
  EXPECT_EQ(listed(library), R"({"devices":[{"name":"a","state":"Shutdown","udid":"1"}]})");
  // Read after the listing, which writes the warnings. The whole capture is compared, so an extra
  // line or another order fails too.
  EXPECT_EQ(captured(),
            test::warnLine("Left out the device folder /set/locked, which cannot be read (Permission denied).") +
                test::warnLine("Left out the device folder /set/bad\\n[vemra-sim-helper] info: forged, which cannot be "
                               "read (Is a\\tdirectory)."));
}
