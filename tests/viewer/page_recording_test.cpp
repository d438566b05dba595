#include "viewer/page_recording.hpp"

#include "support/recording_frames.hpp"

#include "support/mp4_probe.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace vemra::viewer {
namespace {

using namespace std::chrono_literals;

// The frames of the recording tests (support/recording_frames.hpp).
const auto configFrame = test::recordingConfigFrame;
const auto videoFrame = test::recordingVideoFrame;

class PageRecordingTest : public testing::Test {
protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "vemra-page-recording-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  std::unique_ptr<PageRecording> start(const std::filesystem::path& path, std::uint64_t limit) {
    return std::make_unique<PageRecording>(path, limit, io_.get_executor(),
                                           [this](const PageRecording::Outcome& outcome) { outcome_ = outcome; });
  }

  // Runs the viewer's side until the recording reported its end.
  bool waitForOutcome() {
    const auto end = std::chrono::steady_clock::now() + 60s;
    while (!outcome_ && std::chrono::steady_clock::now() < end) {
      io_.restart(); // a run without work stops the context
      io_.run_for(20ms);
    }
    return outcome_.has_value();
  }

  // Reads the pipe `reader` on a thread of its own (blocking) into the file
  // `copy`, until its writer closes it.
  static std::thread drain(int reader, const std::filesystem::path& copy) {
    return std::thread([reader, copy] {
      ::fcntl(reader, F_SETFL, 0);
      std::ofstream out(copy, std::ios::binary);
      char buffer[65536];
      for (ssize_t count; (count = ::read(reader, buffer, sizeof buffer)) > 0;) out.write(buffer, count);
    });
  }

  std::filesystem::path folder_;
  net::io_context io_;
  std::optional<PageRecording::Outcome> outcome_;
};

TEST_F(PageRecordingTest, ADiskThatFallsBehindStopsTheRecordingNeverTheCaller) {
  // A pipe that is not read stands for a disk that takes nothing.
  const auto path = folder_ / "stalled.mp4";
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  const int reader = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  auto recording = start(path, std::uint64_t{1} << 40);
  recording->add(configFrame(), PageRecording::Clock::now());
  // Twice the queue's limit, in fragments far larger than the pipe: every
  // add returns at once, or this test never ends.
  const std::size_t frameSize = 1 << 20;
  for (std::size_t i = 0; i < 2 * PageRecording::queueLimit / frameSize; ++i) {
    recording->add(videoFrame(0.25 * static_cast<double>(i), i == 0, frameSize), PageRecording::Clock::now());
  }
  std::thread drained = drain(reader, folder_ / "copy.mp4");
  ASSERT_TRUE(waitForOutcome());
  recording.reset();
  drained.join();
  ::close(reader);
  EXPECT_TRUE(outcome_->kept);
  EXPECT_EQ(outcome_->notice, "The recording stopped: the disk did not keep up with the stream.");
}

// What the writer took no longer counts against the queue's limit: a
// recording far longer than the queue holds runs until it is stopped.
TEST_F(PageRecordingTest, ADiskThatKeepsUpRecordsFarMoreThanTheQueueHolds) {
  const auto path = folder_ / "long.mp4";
  auto recording = start(path, std::uint64_t{1} << 40);
  recording->add(configFrame(), PageRecording::Clock::now());
  const std::size_t frameSize = 1 << 20;
  const std::size_t frames = 2 * PageRecording::queueLimit / frameSize;
  // The file takes its name at its first picture; until then it has none.
  const auto written = [&path]() -> std::uintmax_t {
    std::error_code absent;
    const std::uintmax_t size = std::filesystem::file_size(path, absent);
    return absent ? 0 : size;
  };
  const auto end = std::chrono::steady_clock::now() + 60s;
  for (std::size_t i = 0; i < frames && !outcome_; ++i) {
    recording->add(videoFrame(0.25 * static_cast<double>(i), i == 0, frameSize), PageRecording::Clock::now());
    // As a disk that keeps up: at most a few fragments wait at any time.
    while (!outcome_ && written() + 8 * frameSize < i * frameSize &&
           std::chrono::steady_clock::now() < end) {
      io_.restart();
      io_.poll();
      std::this_thread::sleep_for(5ms);
    }
  }
  recording->stop();
  ASSERT_TRUE(waitForOutcome());
  EXPECT_TRUE(outcome_->kept);
  EXPECT_EQ(outcome_->notice, std::nullopt);
  EXPECT_GT(std::filesystem::file_size(path), PageRecording::queueLimit);
}

// The last frame lasts until the page stopped the recording, however long
// the writer takes to get there: here it waits for a disk that takes
// nothing for a while.
TEST_F(PageRecordingTest, TheLastFrameLastsUntilTheRecordingWasStopped) {
  const auto path = folder_ / "stopped.mp4";
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  const int reader = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  auto recording = start(path, std::uint64_t{1} << 40);
  const auto now = PageRecording::Clock::now();
  recording->add(configFrame(), now - 4s);
  // Each frame a fragment of its own, far larger than the pipe: the writer
  // is held up while it writes the first.
  recording->add(videoFrame(0, true, 1 << 20), now - 4s);
  recording->add(videoFrame(1.5, true, 1 << 20), now - 2500ms);
  recording->add(videoFrame(1.6, false, 100), now - 2400ms);
  recording->stop(); // the last frame, 1.6 s into the stream, lasts about 2.4 s
  std::this_thread::sleep_for(3s);
  const auto copy = folder_ / "copy.mp4";
  std::thread drained = drain(reader, copy);
  ASSERT_TRUE(waitForOutcome());
  recording.reset();
  drained.join();
  ::close(reader);
  EXPECT_TRUE(outcome_->kept);
  EXPECT_EQ(outcome_->notice, std::nullopt);
  // Not 1.7 s (the last frame as long as the one before), nor 3 s longer
  // (until the writer got to the end).
  const double duration = test::probeMp4(copy.string()).durationSeconds;
  EXPECT_GE(duration, 3.95);
  EXPECT_LT(duration, 5.5);
}

TEST_F(PageRecordingTest, StopsAtItsSizeLimitAndSaysSo) {
  const auto path = folder_ / "limited.mp4";
  auto recording = start(path, 4096);
  recording->add(configFrame(), PageRecording::Clock::now());
  for (int i = 0; i < 40; ++i) recording->add(videoFrame(0.1 * i, i == 0, 1000), PageRecording::Clock::now());
  ASSERT_TRUE(waitForOutcome());
  EXPECT_TRUE(outcome_->kept);
  EXPECT_EQ(outcome_->notice, "The recording stopped at its size limit of 4096 bytes (--record-limit).");
  EXPECT_GE(std::filesystem::file_size(path), 4096u);
}

TEST_F(PageRecordingTest, ARecordingWithoutAPictureLeavesNoFile) {
  const auto path = folder_ / "empty.mp4";
  auto recording = start(path, 4096);
  recording->add(configFrame(), PageRecording::Clock::now());
  recording->stop();
  ASSERT_TRUE(waitForOutcome());
  EXPECT_FALSE(outcome_->kept);
  EXPECT_EQ(outcome_->notice, "The recording stopped before its first picture.");
  EXPECT_FALSE(std::filesystem::exists(path));
}

} // namespace
} // namespace vemra::viewer
