// The front end, run as the real executable.
#include "helper/usage.hpp"
#include "support/child_process.hpp"
#include "support/process_usage.hpp"
#include "support/running_child.hpp"
#include "support/virtual_device_set.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

using namespace vemra;
using vemra::test::binary;
using vemra::test::Output;
using vemra::test::runChild;

namespace {

const std::string usageText(usage);
// Spelled out here, so the cases below also pin the log's prefix and level as part of the output.
const std::string errorPrefix = "[vemra-sim-helper] error: ";

// Takes the list by value to put the executable's path in front; an empty list therefore runs the
// helper with no command at all.
std::vector<std::string> helper(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), binary("vemra-sim-helper"));
  return arguments;
}

} // namespace

TEST(FrontEnd, ExitStatusesAndStreams) {
  struct Case {
    std::vector<std::string> arguments;
    int status;
    std::string out;
    std::string err;
  };
  // Both streams are compared whole, so a usage error must leave standard output empty and a
  // success must leave standard error empty. Commands are case-sensitive, and a CR LF inside one
  // comes back as the visible text \r\n, so an argument cannot begin a log line of its own. After
  // `--version` further arguments are ignored, while `version` refuses them.
  const Case cases[] = {
      {{}, 2, "", errorPrefix + usageText + "\n"},
      {{"frobnicate"}, 2, "", errorPrefix + "Unknown command \"frobnicate\".\n" + usageText + "\n"},
      {{"Version"}, 2, "", errorPrefix + "Unknown command \"Version\".\n" + usageText + "\n"},
      {{"x\r\n[vemra-sim-helper] info: forged"},
       2,
       "",
       errorPrefix + "Unknown command \"x\\r\\n[vemra-sim-helper] info: forged\".\n" + usageText + "\n"},
      {{"version"}, 0, "1.0.0\n", ""},
      {{"--version"}, 0, "1.0.0\n", ""},
      {{"--version", "--x", "1"}, 0, "1.0.0\n", ""},
      {{"version", "x"}, 2, "", errorPrefix + "Unexpected argument \"x\".\n" + usageText + "\n"},
      {{"stream", "--udid"}, 2, "", errorPrefix + "Unexpected argument \"--udid\".\n" + usageText + "\n"},
      {{"probe", "--udid", "A", "stray"}, 2, "", errorPrefix + "Unexpected argument \"stray\".\n" + usageText + "\n"},
  };
  for (const Case& c : cases) {
    const auto result = runChild(helper(c.arguments));
    EXPECT_EQ(result.status, c.status) << testing::PrintToString(c.arguments);
    EXPECT_EQ(result.out, c.out) << testing::PrintToString(c.arguments);
    EXPECT_EQ(result.err, c.err) << testing::PrintToString(c.arguments);
  }
}

TEST(FrontEnd, AClosedOrBrokenStandardErrorDoesNotChangeTheOutcome) {
  // The error text has nowhere to go in either mode, so only the status is checked for the failing
  // commands.
  for (Output mode : {Output::closed, Output::brokenPipe}) {
    EXPECT_EQ(runChild(helper({}), "", mode).status, 2);
    EXPECT_EQ(runChild(helper({"frobnicate"}), "", mode).status, 2);
    const auto version = runChild(helper({"version"}), "", mode);
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "1.0.0\n");
  }
}

// Only `stream` runs a session: a one-shot command is its main thread
// alone, here while it waits to write its line into a full pipe.
TEST(FrontEnd, OneShotCommandsStartNoThread) {
  test::RunningChild child(helper({"version"}), test::OutputPipe{.full = true});
  // The full pipe holds the child in its write, which keeps it alive to be counted; counting
  // before it gets there could miss a thread started later.
  ASSERT_TRUE(test::eventually([&] { return child.writingOutput(); }));
  EXPECT_EQ(test::threadsOf(child.pid()), 1);
  // Without this the write stays blocked and the child cannot exit.
  child.resumeOutput();
  EXPECT_EQ(child.waitForExit(std::chrono::seconds(20)), 0);
  EXPECT_EQ(child.out(), "1.0.0\n");
}
