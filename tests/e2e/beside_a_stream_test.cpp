// The one-shot commands while a parent streams the same simulator: each
// attaches a consumer and a HID channel of its own beside the stream's.
#include "stream-checker/stream_checker.hpp"
#include "support/child_process.hpp"
#include "support/png_decoding.hpp"
#include "support/running_child.hpp"
#include "support/upright_marker.hpp"
#include "support/virtual_device_set.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>

using namespace vemra;
using namespace std::chrono_literals;
using test::binary;

namespace {

constexpr auto patience = 60s;

checker::StreamReport reportOf(const std::string& out) {
  return checker::StreamChecker::check({reinterpret_cast<const std::uint8_t*>(out.data()), out.size()});
}

bool streamed(const std::string& out, int width, int height) {
  const auto sizes = reportOf(out).pictureSizes;
  return std::any_of(sizes.begin(), sizes.end(),
                     [&](const checker::PictureSize& size) { return size.width == width && size.height == height; });
}

} // namespace

TEST(BesideAStream, ScreenshotAndProbeWorkAndTheStreamGoesOnUndisturbed) {
  test::VirtualDeviceSet devices;
  // Input at once: a stream that ends within a fresh device's readiness wait logs its cancellation.
  const std::string udid = devices.createBooted({.knobs = {"transport=indigo"}});
  test::RunningChild stream({binary("vemra-sim-helper"), "stream", "--udid", udid});
  ASSERT_TRUE(
      stream.waitFor([](const std::string& out, const std::string&) { return streamed(out, 1170, 2532); }, patience))
      << stream.err();

  const test::ChildResult screenshot = test::runChild({binary("vemra-sim-helper"), "screenshot", "--udid", udid});
  ASSERT_EQ(screenshot.status, 0) << screenshot.err;
  const auto png =
      test::decodePng({reinterpret_cast<const std::uint8_t*>(screenshot.out.data()), screenshot.out.size()});
  ASSERT_TRUE(png);
  EXPECT_EQ(test::uprightProblem(png->view()), "");

  const test::ChildResult probe = test::runChild({binary("vemra-sim-helper"), "probe", "--udid", udid});
  EXPECT_EQ(probe.status, 0) << probe.out << probe.err;

  // The stream still follows the screen: a turn of the device comes through.
  test::VirtualDeviceSet::tool({"rotate", udid, "3"});
  ASSERT_TRUE(
      stream.waitFor([](const std::string& out, const std::string&) { return streamed(out, 2532, 1170); }, patience))
      << stream.err();
  stream.closeInput();
  ASSERT_EQ(stream.waitForExit(patience), 0) << stream.err();
  const checker::StreamReport report = reportOf(stream.out());
  EXPECT_TRUE(report.passed()) << report.text();
  EXPECT_EQ(stream.err().find("] warn: "), std::string::npos) << stream.err();
  EXPECT_EQ(stream.err().find("] error: "), std::string::npos) << stream.err();
}
