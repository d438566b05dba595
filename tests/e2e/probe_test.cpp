// The probe command as a parent application runs it: the real helper against
// the virtual runtime and its devices, the report compared byte for byte.
#include "support/child_process.hpp"
#include "support/host_architecture.hpp"
#include "support/running_child.hpp"
#include "support/virtual_device_set.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

using namespace vemra;
using namespace std::chrono_literals;
using test::binary;
using test::ChildResult;
using test::RunningChild;
using test::VirtualDeviceSet;

namespace {

constexpr auto patience = 60s;

std::vector<std::string> probeArguments(const std::vector<std::string>& options = {}) {
  std::vector<std::string> argv{binary("vemra-sim-helper"), "probe"};
  argv.insert(argv.end(), options.begin(), options.end());
  return argv;
}

// The virtual runtime's developer directory is the folder of its tool, beside
// the helper; in the report every solidus is escaped.
std::string developerDirectoryInJson() {
  std::string escaped;
  for (const char c : std::filesystem::canonical(binary("vemra-sim-helper")).parent_path().string()) {
    escaped += c == '/' ? std::string("\\/") : std::string(1, c);
  }
  return escaped;
}

// The expected report: ARCH and DIR stand for the build's architecture and
// the runtime's developer directory.
std::string expected(std::string text) {
  for (const auto& [name, value] :
       {std::pair<std::string, std::string>{"ARCH", test::hostArchitecture()}, {"DIR", developerDirectoryInJson()}}) {
    if (const auto at = text.find(name); at != std::string::npos) text.replace(at, name.size(), value);
  }
  return text + "\n";
}

class Probe : public testing::Test {
protected:
  VirtualDeviceSet devices_;
};

} // namespace

TEST_F(Probe, ReportsEveryPathByteForByte) {
  struct Case {
    std::string what;
    std::vector<std::string> knobs; // of a booted device made for the case; none: no device
    bool withUdid;
    std::string report;
    int status;
  };
  // With or without --udid: no simulator is looked at.
  const std::string hidClientMissing =
      R"({"arch":"ARCH","developerDirectory":"DIR","error":"SimulatorKit's HID client is missing from this Xcode.",)"
      R"("frameworksLoaded":true,"helperVersion":"1.0.0","hidClientAvailable":false,"ok":false,)"
      R"("xcodeVersion":"15.4"})";
  const Case cases[] = {
      {"no --udid",
       {},
       false,
       R"({"arch":"ARCH","developerDirectory":"DIR","frameworksLoaded":true,"helperVersion":"1.0.0",)"
       R"("hidClientAvailable":true,"ok":true,"xcodeVersion":"15.4"})",
       0},
      {"the full report",
       {"transport=dtuhid"},
       true,
       R"({"arch":"ARCH","developerDirectory":"DIR","frameworksLoaded":true,"helperVersion":"1.0.0",)"
       R"("hidClientAvailable":true,"inputOk":true,"inputTransport":"dtuhid","ok":true,"orientation":"portrait",)"
       R"("screen":{"height":2532,"scale":3,"width":1170},"xcodeVersion":"15.4"})",
       0},
      {"over indigo",
       {"transport=indigo"},
       true,
       R"({"arch":"ARCH","developerDirectory":"DIR","frameworksLoaded":true,"helperVersion":"1.0.0",)"
       R"("hidClientAvailable":true,"inputOk":true,"inputTransport":"indigo","ok":true,"orientation":"portrait",)"
       R"("screen":{"height":2532,"scale":3,"width":1170},"xcodeVersion":"15.4"})",
       0},
      {"frameworks missing",
       {"runtime-missing=true"},
       true,
       R"({"arch":"ARCH","error":"Could not load Xcode's simulator frameworks (the virtual simulator runtime is )"
       R"(missing). Install Xcode and select it with xcode-select.","frameworksLoaded":false,)"
       R"("helperVersion":"1.0.0","ok":false})",
       1},
      {"HID client class missing", {"hid-client-class-missing=true"}, false, hidClientMissing, 1},
      {"HID client class missing, with --udid", {"hid-client-class-missing=true"}, true, hidClientMissing, 1},
      {"HID connection fails",
       {"hid-connect-fails=true"},
       true,
       R"({"arch":"ARCH","developerDirectory":"DIR","error":"The device refused the HID connection.",)"
       R"("frameworksLoaded":true,"helperVersion":"1.0.0","hidClientAvailable":true,"inputOk":false,"ok":false,)"
       R"("orientation":"portrait","screen":{"height":2532,"scale":3,"width":1170},"xcodeVersion":"15.4"})",
       1},
      {"orientation unreadable",
       {"orientation-unreadable=true"},
       true,
       R"({"arch":"ARCH","developerDirectory":"DIR","frameworksLoaded":true,"helperVersion":"1.0.0",)"
       R"("hidClientAvailable":true,"inputOk":true,"inputTransport":"dtuhid","ok":true,"orientation":"unknown",)"
       R"("screen":{"height":2532,"scale":3,"width":1170},"xcodeVersion":"15.4"})",
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string udid = c.knobs.empty() ? "" : devices_.createBooted({.knobs = c.knobs});
    const ChildResult result = test::runChild(
        probeArguments(c.withUdid ? std::vector<std::string>{"--udid", udid} : std::vector<std::string>{}));
    EXPECT_EQ(result.out, expected(c.report));
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.err, "");
    // The runtime-level knobs act on the whole device set.
    if (!udid.empty()) devices_.remove(udid);
  }
}

TEST_F(Probe, AnUnknownSimulatorIsInTheReport) {
  const ChildResult result = test::runChild(probeArguments({"--udid", "NOPE"}));
  EXPECT_EQ(result.out,
            expected(R"({"arch":"ARCH","developerDirectory":"DIR","error":"No simulator with id NOPE.",)"
                     R"("frameworksLoaded":true,"helperVersion":"1.0.0","hidClientAvailable":true,"inputOk":false,)"
                     R"("ok":false,"xcodeVersion":"15.4"})"));
  EXPECT_EQ(result.status, 1);
}

// Proved from the device's side while the helper still runs: it waits to
// write its report into a full pipe, after its screen reading and its HID
// connection.
TEST_F(Probe, NothingIsLeftAttachedOrConnectedWhileTheReportIsWritten) {
  const std::string udid = devices_.createBooted();
  RunningChild helper(probeArguments({"--udid", udid}), {.full = true});
  ASSERT_TRUE(test::eventually([&] { return helper.writingOutput(); }, patience)) << helper.err();
  EXPECT_EQ(VirtualDeviceSet::tool({"clients", udid}), "{\"consumers\":0,\"hidConnections\":0}\n");
  helper.resumeOutput();
  ASSERT_EQ(helper.waitForExit(patience), 0) << helper.err();
  EXPECT_NE(helper.out().find(R"("inputOk":true)"), std::string::npos) << helper.out();
}
