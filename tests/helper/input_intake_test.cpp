/*
 * Checks how an intake routes commands that may arrive before their receivers exist. Key-frame
 * requests go to the video source and other commands to a play callback, and what comes early is
 * handed over when `startVideo` or `startInput` is called. A fake source counts requests and a
 * vector records played commands, all without waiting.
 */
#include "helper/input_intake.hpp"

#include "helper/input_queue.hpp"
#include "support/fake_key_frame_source.hpp"
#include "support/log_lines.hpp"
#include "support/stderr_capture.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace vemra;
using test::linesWith;
using test::warnLine;

namespace {

InputCommand key(Key k) { return {InputCommand::KeyPress{k}}; }
const InputCommand keyFrame{InputCommand::KeyFrame{}};

class InputIntakeTest : public test::StderrCapture {
protected:
  InputIntake::Play recorder() {
    return [this](InputCommand command) { played.push_back(std::move(command)); };
  }

  InputIntake intake;
  const std::shared_ptr<test::FakeKeyFrameSource> video = std::make_shared<test::FakeKeyFrameSource>();
  std::vector<InputCommand> played;
};

TEST_F(InputIntakeTest, KeyFrameRequestsGoToTheVideoAndNeverToTheDriver) {
  intake.submit(keyFrame);
  intake.submit(keyFrame);
  EXPECT_EQ(video->requests(), 0);
  intake.startVideo(video);
  // Early requests are counted one by one, not merged into a single request.
  EXPECT_EQ(video->requests(), 2) << "the requests made before the video ran";
  intake.startInput(recorder());
  intake.submit(key(Key::enter));
  intake.submit(keyFrame);
  EXPECT_EQ(video->requests(), 3);
  EXPECT_EQ(played, std::vector<InputCommand>{key(Key::enter)});
}

// Key-frame requests are never kept, so never dropped, even with the driver's queue's worth kept.
TEST_F(InputIntakeTest, CommandsKeptForTheDriverGoAheadOfLaterOnesAndOverflowIsDropped) {
  intake.startVideo(video);
  // Alternating keys make a swapped or missing command visible. The three beyond the capacity are
  // the newest, and they give the three warnings expected below.
  for (std::size_t i = 0; i < InputQueue::capacity + 3; ++i) intake.submit(key(i % 2 ? Key::up : Key::down));
  intake.submit(keyFrame);
  EXPECT_EQ(video->requests(), 1);
  intake.startInput(recorder());
  intake.submit(key(Key::escape));
  // The kept commands plus the escape submitted after `startInput`, which must come last.
  ASSERT_EQ(played.size(), InputQueue::capacity + 1);
  for (std::size_t i = 0; i < InputQueue::capacity; ++i) EXPECT_EQ(played[i], key(i % 2 ? Key::up : Key::down)) << i;
  EXPECT_EQ(played.back(), key(Key::escape));
  EXPECT_EQ(linesWith(captured(), " warn: "),
            std::vector<std::string>(3, warnLine("Input queue full; dropped an input event.")));
}

} // namespace
