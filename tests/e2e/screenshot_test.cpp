// The screenshot command as a parent application runs it: the real helper
// against virtual devices, its PNG read back by libspng's decoder and its
// picture checked by the device's top marker.
#include "support/child_process.hpp"
#include "support/png_decoding.hpp"
#include "support/running_child.hpp"
#include "support/upright_marker.hpp"
#include "support/virtual_device_set.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

using namespace vemra;
using namespace std::chrono_literals;
using test::binary;
using test::ChildResult;
using test::Output;
using test::RunningChild;

namespace {

constexpr auto patience = 60s;

struct Turn {
  std::string name;      // the orientation's wire name
  std::string deviceRaw; // what `virtual-sim rotate` takes to get there
  int width;
  int height;
};

const Turn turns[] = {
    {"portrait", "1", 1170, 2532},
    {"portrait-upside-down", "2", 1170, 2532},
    {"landscape-right", "3", 2532, 1170},
    {"landscape-left", "4", 2532, 1170},
};

std::vector<std::string> screenshotArguments(const std::string& udid, const std::vector<std::string>& options = {}) {
  std::vector<std::string> argv{binary("vemra-sim-helper"), "screenshot", "--udid", udid};
  argv.insert(argv.end(), options.begin(), options.end());
  return argv;
}

ChildResult screenshot(const std::string& udid, const std::vector<std::string>& options = {}) {
  return test::runChild(screenshotArguments(udid, options));
}

std::span<const std::uint8_t> bytesOf(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The PNG that is all of standard output: it starts with the signature,
// ends with the end chunk, decodes, and is tagged sRGB.
test::DecodedPng pngOf(const std::string& out) {
  const std::string signature = "\x89PNG\r\n\x1a\n";
  const std::string end("\0\0\0\0IEND\xae\x42\x60\x82", 12);
  EXPECT_TRUE(out.starts_with(signature));
  EXPECT_TRUE(out.ends_with(end)) << "something after the PNG";
  const auto png = test::decodePng(bytesOf(out));
  if (!png) {
    ADD_FAILURE() << "the PNG does not decode";
    return {};
  }
  EXPECT_TRUE(png->srgb);
  return *png;
}

void expectUpright(const ChildResult& result, const Turn& turn) {
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  const test::DecodedPng png = pngOf(result.out);
  EXPECT_EQ(png.width, turn.width);
  EXPECT_EQ(png.height, turn.height);
  EXPECT_EQ(test::uprightProblem(png.view()), "");
}

class Screenshot : public testing::Test {
protected:
  test::VirtualDeviceSet devices_;
};

} // namespace

TEST_F(Screenshot, IsUprightInEachOrientationTheSimulatorIsIn) {
  const std::string udid = devices_.createBooted();
  for (const Turn& turn : turns) {
    SCOPED_TRACE(turn.name);
    test::VirtualDeviceSet::tool({"rotate", udid, turn.deviceRaw});
    expectUpright(screenshot(udid), turn);
    // A value that names no orientation is no option at all.
    expectUpright(screenshot(udid, {"--orientation", "sideways"}), turn);
  }
}

// Without Xcode's screen class the simulator's orientation cannot be read:
// the option is then what turns the picture, and without it the picture is
// the native one after one warning.
TEST_F(Screenshot, TheOrientationOptionTurnsThePictureWithoutAskingTheSimulator) {
  const std::string udid = devices_.createBooted({.knobs = {"screen-class=missing"}});
  for (const Turn& turn : turns) {
    SCOPED_TRACE(turn.name);
    test::VirtualDeviceSet::tool({"rotate", udid, turn.deviceRaw});
    expectUpright(screenshot(udid, {"--orientation", turn.name}), turn);

    const ChildResult native = screenshot(udid);
    ASSERT_EQ(native.status, 0) << native.err;
    EXPECT_EQ(native.err,
              "[vemra-sim-helper] warn: Cannot read the orientation: SimulatorKit.SimDeviceScreen is missing.\n");
    const test::DecodedPng png = pngOf(native.out);
    EXPECT_EQ(png.width, 1170);
    EXPECT_EQ(png.height, 2532);
    EXPECT_EQ(test::uprightProblem(png.view()).empty(), turn.name == "portrait");
  }
}

TEST_F(Screenshot, EachFailureIsOneErrorLineWithStatusTwoAndNothingOnStdout) {
  const std::string shutDown = devices_.create();
  struct Case {
    std::string what;
    std::vector<std::string> arguments;
    std::string error;
  };
  const auto booted = [&](const std::string& knob) { return devices_.createBooted({.knobs = {knob}}); };
  const std::string noScreenInfo = booted("no-screen-info=true");
  const std::string framebufferError = booted("framebuffer-error=true");
  const std::string noSurface = booted("no-surface=true");
  const Case cases[] = {
      {"no --udid",
       {binary("vemra-sim-helper"), "screenshot", "--orientation", "portrait"},
       "Missing --udid.\nvemra-sim-helper stream"},
      {"unknown simulator", screenshotArguments("NOPE"), "No simulator with id NOPE.\n"},
      {"shut down", screenshotArguments(shutDown), "Simulator " + shutDown + " is not booted (state: Shutdown).\n"},
      {"no screen info", screenshotArguments(noScreenInfo), "The simulator reports no screen to stream.\n"},
      {"framebuffer error", screenshotArguments(framebufferError),
       "Could not open the simulator's screen: The device's framebuffer is unavailable.\n"},
      {"no surface yet", screenshotArguments(noSurface),
       "The simulator's screen has no surface yet. Wait for it to finish booting.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ChildResult result = test::runChild(c.arguments);
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_TRUE(result.err.starts_with("[vemra-sim-helper] error: " + c.error)) << result.err;
  }
}

TEST_F(Screenshot, AClosedOrBrokenStdoutIsOneErrorLineAndStatusTwo) {
  const std::string udid = devices_.createBooted();
  const struct {
    Output mode;
    std::string reason;
  } cases[] = {{Output::closed, "Bad file descriptor"}, {Output::brokenPipe, "Broken pipe"}};
  for (const auto& c : cases) {
    const ChildResult result = test::runChild(screenshotArguments(udid), "", Output::captured, c.mode);
    EXPECT_EQ(result.status, 2) << "not ended by SIGPIPE: " << (result.status != 128 + SIGPIPE);
    EXPECT_EQ(result.err, "[vemra-sim-helper] error: Could not write the screenshot to stdout (" + c.reason + ").\n");
  }
}

// A parent that leaves its end of the pipe non-blocking gets partial writes.
TEST_F(Screenshot, EveryByteReachesASmallNonBlockingPipe) {
  const std::string udid = devices_.createBooted();
  const ChildResult whole = screenshot(udid);
  ASSERT_EQ(whole.status, 0) << whole.err;
  ASSERT_GT(whole.out.size(), 3 * 4096u);

  RunningChild helper(screenshotArguments(udid), {.capacity = 4096, .nonBlocking = true});
  ASSERT_EQ(helper.waitForExit(patience), 0) << helper.err();
  EXPECT_EQ(helper.out(), whole.out); // the screen stood still
}

// Proved from the device's side while the helper still runs: it waits to
// write its picture into a full pipe.
TEST_F(Screenshot, NothingIsLeftAttachedWhileThePictureIsWritten) {
  const std::string udid = devices_.createBooted();
  RunningChild helper(screenshotArguments(udid), {.full = true});
  ASSERT_TRUE(test::eventually([&] { return helper.writingOutput(); }, patience)) << helper.err();
  EXPECT_EQ(test::VirtualDeviceSet::tool({"clients", udid}), "{\"consumers\":0,\"hidConnections\":0}\n");
  helper.resumeOutput();
  ASSERT_EQ(helper.waitForExit(patience), 0) << helper.err();
  pngOf(helper.out());
}
