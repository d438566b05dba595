// The one-shot commands while a parent streams the same simulator: each
// attaches a consumer and a HID channel of its own beside the stream's.
#include "stream-checker/stream_checker.hpp"
#include "support/child_process.hpp"
#include "support/png_decoding.hpp"
#include "support/stream/stream_fixture.hpp"
#include "support/upright_marker.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>

using namespace vemra;
using namespace std::chrono_literals;
using test::binary;

namespace {

checker::StreamReport reportOf(const std::string& out) {
  return checker::StreamChecker::check({reinterpret_cast<const std::uint8_t*>(out.data()), out.size()});
}

// Looks at the whole output so far, so a size that has appeared once keeps counting. Each wait
// therefore has to ask for a size that the stream has not shown before.
bool streamed(const std::string& out, int width, int height) {
  const auto sizes = reportOf(out).pictureSizes;
  return std::any_of(sizes.begin(), sizes.end(),
                     [&](const checker::PictureSize& size) { return size.width == width && size.height == height; });
}

class BesideAStream : public test::StreamFixture {};

} // namespace

// The order matters: the stream must be running before the one-shot commands start, and the device
// turns after they have finished, so the new picture size proves that the stream outlived them.
TEST_F(BesideAStream, ScreenshotAndProbeWorkAndTheStreamGoesOnUndisturbed) {
  const std::string udid = device();
  const auto helper = stream(udid);
  ASSERT_TRUE(
      helper->waitFor([](const std::string& out, const std::string&) { return streamed(out, 1170, 2532); }, patience))
      << helper->err();

  const test::ChildResult screenshot = test::runChild({binary("vemra-sim-helper"), "screenshot", "--udid", udid});
  ASSERT_EQ(screenshot.status, 0) << screenshot.err;
  const auto png =
      test::decodePng({reinterpret_cast<const std::uint8_t*>(screenshot.out.data()), screenshot.out.size()});
  // An ASSERT, because the next line dereferences the picture.
  ASSERT_TRUE(png);
  EXPECT_EQ(test::uprightProblem(png->view()), "");

  const test::ChildResult probe = test::runChild({binary("vemra-sim-helper"), "probe", "--udid", udid});
  // An EXPECT, so that a failing probe still leaves the check of the stream to run.
  EXPECT_EQ(probe.status, 0) << probe.out << probe.err;

  // The stream still follows the screen: a turn of the device comes through.
  test::VirtualDeviceSet::tool({"rotate", udid, "3"});
  // Width and height have changed places, a size the upright device did not produce.
  ASSERT_TRUE(
      helper->waitFor([](const std::string& out, const std::string&) { return streamed(out, 2532, 1170); }, patience))
      << helper->err();
  // Closing the input makes the helper end by itself. Its exit is awaited first, so the report
  // covers the finished stream and not one cut off in the middle.
  helper->closeInput();
  ASSERT_EQ(helper->waitForExit(patience), 0) << helper->err();
  const checker::StreamReport report = reportOf(helper->out());
  EXPECT_TRUE(report.passed()) << report.text();
  // The bracket and spaces match the level field of a log line, as in "[vemra-sim-helper] warn: ",
  // and not the bare word inside a message.
  EXPECT_EQ(helper->err().find("] warn: "), std::string::npos) << helper->err();
  EXPECT_EQ(helper->err().find("] error: "), std::string::npos) << helper->err();
}
