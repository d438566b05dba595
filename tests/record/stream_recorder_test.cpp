#include "record/stream_recorder.hpp"

#include "support/mp4_probe.hpp"
#include "support/recording_frames.hpp"
#include "support/temporary_folder.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace vemra::record {
namespace {

using namespace std::chrono_literals;
using Clock = StreamRecorder::Clock;
using test::recordingConfigFrame;
using test::recordingVideoFrame;

// Each frame lasts until the next; the last one until the recording stopped
// (as long as it was shown), or without a clock as long as the one before;
// never beyond the length. The recorder's account and the file agree.
TEST(StreamRecorder, TheLastFrameLastsUntilTheStopOrAsTheOneBeforeButNotBeyondTheLength) {
  struct Case {
    std::string name;
    std::optional<std::int64_t> lengthMicros;
    std::optional<Clock::duration> stoppedAfterLast; // absent: no clock
    std::int64_t durationMicros;
  };
  const Case cases[] = {
      {"no clock", std::nullopt, std::nullopt, 500'000},
      {"stopped", std::nullopt, 400ms, 700'000},
      {"stopped beyond the length", 350'000, 5s, 350'000},
      {"no clock beyond the length", 350'000, std::nullopt, 350'000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TemporaryFolder folder;
    StreamRecorder recorder(folder / "out.mp4", c.lengthMicros);
    const auto start = Clock::now();
    recorder.add(recordingConfigFrame(), start);
    for (const double seconds : {0.0, 0.1, 0.3}) {
      recorder.add(recordingVideoFrame(seconds, seconds == 0, 1000),
                   start + std::chrono::microseconds(static_cast<std::int64_t>(seconds * 1e6)));
    }
    std::optional<Clock::time_point> stopped;
    if (c.stoppedAfterLast) stopped = start + 300ms + *c.stoppedAfterLast;
    recorder.finish(stopped);
    EXPECT_EQ(recorder.durationMicros(), c.durationMicros);
    const auto probe = test::probeMp4((folder / "out.mp4").string());
    EXPECT_EQ(probe.samples, 3u);
    EXPECT_NEAR(probe.durationSeconds, static_cast<double>(c.durationMicros) / 1e6, 1e-3);
  }
}

// A frame that comes at or beyond the length is left out, and says so.
TEST(StreamRecorder, AFrameAtTheLengthIsLeftOut) {
  test::TemporaryFolder folder;
  StreamRecorder recorder(folder / "out.mp4", 200'000);
  const auto now = Clock::now();
  recorder.add(recordingConfigFrame(), now);
  recorder.add(recordingVideoFrame(0, true, 1000), now);
  recorder.add(recordingVideoFrame(0.1, false, 1000), now);
  EXPECT_FALSE(recorder.full());
  recorder.add(recordingVideoFrame(0.2, false, 1000), now);
  EXPECT_TRUE(recorder.full());
  recorder.finish(std::nullopt);
  EXPECT_EQ(recorder.frames(), 2u);
  EXPECT_EQ(recorder.durationMicros(), 200'000);
  EXPECT_EQ(test::probeMp4((folder / "out.mp4").string()).samples, 2u);
}

} // namespace
} // namespace vemra::record
