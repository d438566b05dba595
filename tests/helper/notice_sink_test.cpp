/*
 * Checks the exact bytes a notice puts on the output, and that one sent after the stream's last
 * message leaves none, through a writer shared by the sink and the test.
 */
#include "helper/notice_sink.hpp"

#include "core/framing.hpp"
#include "core/stream_event.hpp"
#include "helper/output_writer.hpp"
#include "support/pipe.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace vemra;

namespace {

std::string framed(const Bytes& payload) {
  const Bytes frame = Framing::frame(StreamMessageType::event, payload);
  return {frame.begin(), frame.end()};
}

TEST(NoticeSink, EachNoticeIsANoticeEventAndNoneFollowsTheStreamsLastMessage) {
  test::Pipe output;
  const auto writer = std::make_shared<OutputWriter>(output.write);
  const NoticeSink notices(writer);
  notices.send("Volume buttons are not available.");
  writer->sendLast(StreamMessageType::event, StreamEvent::ended("Input closed.").json());
  notices.send("Too late.");
  // Waits for what is pending to be written; reading the pipe sooner could miss messages.
  writer->drain();
  EXPECT_EQ(output.available(), framed(StreamEvent::notice("Volume buttons are not available.").json()) +
                                    framed(StreamEvent::ended("Input closed.").json()));
}

} // namespace
