#include "viewer/page_outbox.hpp"

#include "core/framing.hpp"
#include "core/stream_event.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vemra::viewer {
namespace {

// Frames named by one letter each: c config, e state event, n notice (of
// about `size` bytes), k key frame, d delta.
OutgoingFrame frameOf(char kind, std::size_t size = 100) {
  if (kind == 'e')
    return OutgoingFrame::make(rawValue(StreamMessageType::event), StreamEvent::state("booted").json(), {});
  if (kind == 'n') {
    return OutgoingFrame::make(rawValue(StreamMessageType::event), StreamEvent::notice(std::string(size, 'x')).json(),
                               {});
  }
  const bool video = kind == 'k' || kind == 'd';
  Bytes payload(video ? size : 10, 0);
  if (kind == 'k') payload[8] = 1;
  const auto type = video ? StreamMessageType::h264 : StreamMessageType::config;
  return OutgoingFrame::make(rawValue(type), std::move(payload), {});
}

std::string drain(PageOutbox& outbox) {
  std::string kinds;
  while (!outbox.empty()) {
    const OutgoingFrame frame = outbox.take();
    kinds += frame.video ? (frame.keyFrame ? 'k' : 'd') : frame.notice ? 'n' : frame.header[0] == 1 ? 'c' : 'e';
  }
  return kinds;
}

TEST(PageOutboxTest, FramesKeepTheirBytesAndOrder) {
  PageOutbox outbox;
  const Bytes payload{0, 0, 0, 0, 0, 0, 0, 7, 1, 0xAA};
  EXPECT_FALSE(outbox.add(OutgoingFrame::make(rawValue(StreamMessageType::h264), payload, {})));
  const OutgoingFrame frame = outbox.take();
  EXPECT_EQ(Bytes(frame.header.begin(), frame.header.end()), (Bytes{2, 0, 0, 0, 10}));
  EXPECT_EQ(frame.payload, payload);
  EXPECT_TRUE(frame.keyFrame);
  EXPECT_EQ(outbox.waitingVideoBytes(), 0u);
}

TEST(PageOutboxTest, BehindTheLimitVideoIsDroppedUntilTheNextKeyFrameButNothingElse) {
  PageOutbox outbox;
  const std::size_t delta = PageOutbox::videoLimit / 4;
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(outbox.add(frameOf('d', delta)));
  // The fourth would pass the limit: it goes, and a key frame is wanted, once.
  EXPECT_TRUE(outbox.add(frameOf('d', delta + 100)));
  EXPECT_FALSE(outbox.add(frameOf('d', 10)));
  EXPECT_FALSE(outbox.add(frameOf('e')));
  EXPECT_FALSE(outbox.add(frameOf('c')));
  EXPECT_FALSE(outbox.add(frameOf('d', 10)));
  // The config took the three waiting deltas with it: its key frame follows.
  EXPECT_EQ(outbox.droppedFrames(), 6u);
  // The key frame makes the deltas before it useless; after it, deltas flow.
  EXPECT_FALSE(outbox.add(frameOf('k', delta)));
  EXPECT_FALSE(outbox.add(frameOf('d', 10)));
  EXPECT_EQ(outbox.droppedFrames(), 6u);
  EXPECT_EQ(outbox.waitingVideoBytes(), frameOf('k', delta).size() + frameOf('d', 10).size());
  EXPECT_EQ(drain(outbox), "eckd");
}

TEST(PageOutboxTest, AKeyFrameReplacesTheVideoStillWaitingSoAStalledPageHoldsOneKeyFrame) {
  PageOutbox outbox;
  for (int i = 0; i < 50; ++i) {
    outbox.add(frameOf('k', PageOutbox::videoLimit / 2));
    outbox.add(frameOf('d', 10));
  }
  EXPECT_EQ(drain(outbox), "kd");
  EXPECT_EQ(outbox.droppedFrames(), 98u);
}

// A page that provokes notices but reads nothing must not make the viewer's
// memory grow; what it needs to decode, and the stream's state and end, stay.
TEST(PageOutboxTest, BehindTheLimitNoticesAreDroppedButTheLatestConfigEventsAndVideoAreKept) {
  PageOutbox outbox;
  const std::size_t notice = PageOutbox::otherLimit - frameOf('n', 0).size(); // fills the room exactly
  outbox.add(frameOf('n', notice));
  for (int i = 0; i < 1000; ++i) {
    EXPECT_FALSE(outbox.add(frameOf('n', 10)));
    outbox.add(frameOf('c'));
    outbox.add(frameOf('e'));
  }
  outbox.add(frameOf('k'));
  EXPECT_EQ(outbox.droppedNotices(), 1000u);
  EXPECT_EQ(outbox.droppedFrames(), 0u);
  std::string expected = "n";
  for (int i = 0; i < 999; ++i) expected += "e";
  EXPECT_EQ(drain(outbox), expected + "cek");
  // Once the page has read what waited, its notices are kept again.
  outbox.add(frameOf('n', notice));
  EXPECT_EQ(drain(outbox), "n");
  EXPECT_EQ(outbox.droppedNotices(), 1000u);
}

// A page that never reads but asks for key frames gets a config with each:
// the config still waiting gives way to the newer one, so one config and one
// key frame wait, however long the page stalls.
TEST(PageOutboxTest, AConfigStillWaitingIsReplacedByTheNewerOneAndTheVideoBeforeIt) {
  PageOutbox outbox;
  outbox.add(frameOf('c'));
  outbox.add(frameOf('k'));
  outbox.add(frameOf('e'));
  outbox.add(frameOf('d'));
  for (int i = 0; i < 10000; ++i) {
    outbox.add(frameOf('c'));
    outbox.add(frameOf('k'));
  }
  EXPECT_EQ(outbox.replacedConfigs(), 10000u);
  EXPECT_EQ(outbox.waitingOtherBytes(), frameOf('c').size() + frameOf('e').size());
  EXPECT_FALSE(outbox.overflowing());
  EXPECT_EQ(drain(outbox), "eck");
}

TEST(PageOutboxTest, PastTheLimitOfWhatIsNeverDroppedItOverflows) {
  PageOutbox outbox;
  std::size_t added = 0;
  while (added <= PageOutbox::keptLimit) {
    EXPECT_FALSE(outbox.overflowing());
    outbox.add(frameOf('e'));
    added += frameOf('e').size();
  }
  EXPECT_TRUE(outbox.overflowing());
  outbox.clear();
  EXPECT_FALSE(outbox.overflowing());
  EXPECT_TRUE(outbox.empty());
}

} // namespace
} // namespace vemra::viewer
