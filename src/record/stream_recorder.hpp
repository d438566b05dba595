#pragma once

#include "core/bytes.hpp"
#include "core/frame_reader.hpp"
#include "record/mp4_writer.hpp"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace vemra::record {

// Turns the frames of a helper's stream into an MP4 recording. It starts at
// the first key frame (nothing before it), and each frame lasts until the
// next one: a still screen is one long frame. The newest frame is held back
// until the next one, or the recording's end, says how long it lasts. Times
// are the stream's own (the helper's timestamps), from the first frame's.
class StreamRecorder {
public:
  using Clock = std::chrono::steady_clock;

  // Creates the file for `output` (Mp4Writer), for a recording of at most
  // `lengthMicros`; throws RecordError when it cannot.
  explicit StreamRecorder(std::filesystem::path output, std::optional<std::int64_t> lengthMicros = std::nullopt);

  // One frame of the stream, as it arrived; throws RecordError when the
  // frame is malformed (a config of no picture's size, an h264 frame
  // without a picture or going back in time) or the file cannot be written.
  // The recording takes no frame after an error.
  void add(RawFrame frame, Clock::time_point arrived);
  // Ends the recording: the last frame lasts until `stopped` (as long as
  // it was shown), or, without a clock (a stream read from a file), as long
  // as the frame before it; never beyond the length. After an error, it ends
  // with the frames written before it. Throws RecordError.
  void finish(std::optional<Clock::time_point> stopped);

  // A key frame started the recording.
  bool started() const { return firstArrival_.has_value(); }
  // The file at path() holds a picture; without one, none is left there.
  bool saved() const { return writer_.pictured(); }
  // A frame came at or beyond the length, and was left out.
  bool full() const { return full_; }
  // When the first frame of the recording arrived.
  Clock::time_point startedAt() const { return firstArrival_.value_or(Clock::time_point{}); }
  std::size_t frames() const { return frames_; }
  std::uint64_t bytesWritten() const { return writer_.bytesWritten(); }
  // The recording's length so far: up to the newest frame's start until
  // finish(), its end after.
  std::int64_t durationMicros() const { return durationMicros_; }
  // The reason of the stream's `ended` event, once it came.
  const std::optional<std::string>& endedReason() const { return endedReason_; }
  const std::filesystem::path& path() const { return writer_.path(); }

private:
  struct HeldFrame {
    Bytes payload; // the h264 frame's whole payload: its access unit follows the header
    std::int64_t startMicros = 0;
    bool keyFrame = false;
    Clock::time_point arrived;
  };

  void take(RawFrame frame, Clock::time_point arrived);
  void addVideo(RawFrame frame, Clock::time_point arrived);
  void writeHeld(std::int64_t durationMicros);

  Mp4Writer writer_;
  std::optional<std::int64_t> lengthMicros_;
  bool full_ = false;
  std::int64_t width_ = 0;
  std::int64_t height_ = 0;
  bool configured_ = false;
  bool failed_ = false;
  std::optional<std::uint64_t> firstTimestamp_;
  std::uint64_t newestTimestamp_ = 0;
  std::optional<Clock::time_point> firstArrival_;
  std::optional<HeldFrame> held_;
  std::int64_t lastDurationMicros_ = 0;
  std::int64_t writtenMicros_ = 0; // the end of the frames written
  std::int64_t durationMicros_ = 0;
  std::size_t frames_ = 0;
  std::optional<std::string> endedReason_;
};

} // namespace vemra::record
