/*
 * Starts the real helper on a virtual device and judges it from outside, by its exit status, its
 * standard error and the bytes of its standard output. A test boots a device, passes its UDID to
 * stream(), waits for key frames and then checks the ending.
 */
#include "support/stream/stream_fixture.hpp"

#include "stream-checker/stream_checker.hpp"
#include "support/child_process.hpp"
#include "support/log_lines.hpp"
#include "support/stream/stream_output.hpp"

namespace vemra::test {

std::string StreamFixture::device(NewDevice wanted) {
  // Placed in front, so the knobs a test names itself come later among the arguments.
  wanted.knobs.insert(wanted.knobs.begin(), "transport=indigo");
  return devices_.createBooted(wanted);
}

std::unique_ptr<RunningChild> StreamFixture::stream(const std::string& udid, const std::vector<std::string>& options,
                                                    OutputPipe output, const StandardDescriptors& descriptors) {
  std::vector<std::string> argv{binary("vemra-sim-helper"), "stream", "--udid", udid};
  argv.insert(argv.end(), options.begin(), options.end());
  return std::make_unique<RunningChild>(argv, output, descriptors);
}

bool StreamFixture::waitForKeyFrames(RunningChild& helper, std::size_t n) {
  return helper.waitFor([n](const std::string& out, const std::string&) { return keyFrames(out) >= n; }, patience);
}

void StreamFixture::expectOrderlyEnd(RunningChild& helper, const std::string& reason, std::size_t notices) {
  ASSERT_EQ(helper.waitForExit(patience), 0) << helper.err();
  // Copied only after the exit was seen, when all output has been collected; an earlier copy could
  // lack the last event.
  const std::string out = helper.out();
  const auto messages = messagesOf(out);
  ASSERT_GE(messages.size(), 2u);
  EXPECT_EQ(messages.front().payload, eventText(StreamEvent::state("booted")));
  EXPECT_TRUE(messages.back().is(StreamMessageType::event));
  EXPECT_EQ(messages.back().payload, eventText(StreamEvent::ended(reason)));
  // Counting the bare prefix as well catches a second stop with another reason, which the exact
  // line below would let through.
  EXPECT_EQ(occurrences(helper.err(), "Stopping: "), 1u) << helper.err();
  EXPECT_EQ(occurrences(helper.err(), "[vemra-sim-helper] info: Stopping: " + reason + "\n"), 1u) << helper.err();

  const auto report =
      checker::StreamChecker::check(std::span(reinterpret_cast<const std::uint8_t*>(out.data()), out.size()));
  EXPECT_TRUE(report.passed()) << report.text();
  // The 2 are the opening state event and the closing ended event, so one notice between them
  // makes 3.
  EXPECT_EQ(report.eventMessages, 2 + notices) << report.text();
}

} // namespace vemra::test
