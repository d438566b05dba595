/*
 * Sorts stream messages by type, keeps the picture size from configs, and hands h264 frames to the
 * MP4 writer one frame late, since a frame's duration is the gap to its successor. Times are
 * rebased to the first accepted key frame; frames before it, or before a config, are skipped. A
 * RecordError in add() sets failed_, which refuses later frames and makes finish() leave out the
 * held one. finish() comes after the last add(): it gives the held frame its duration and closes
 * the writer.
 */
#include "record/stream_recorder.hpp"

#include "core/framing.hpp"
#include "core/stream_config.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <string_view>

namespace vemra::record {
namespace {

// A lone frame read from a file has nothing to say how long it lasts.
constexpr std::int64_t loneFrameMicros = 1'000'000 / 60;
// An MP4 track's picture size is a 16-bit whole number of pixels.
constexpr std::int64_t largestSide = 65535;

// Reads the first eight bytes, most significant first: 0,0,0,0,0,0,1,2 gives 258. The caller makes
// sure they are there.
std::uint64_t bigEndian64(const Bytes& bytes) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < 8; ++i) value = (value << 8) | bytes[i];
  return value;
}

// Broken JSON parses to a discarded value instead of throwing, which is no object and so gives
// nullopt. An ended event without a reason gives an empty string, which still counts as ended.
std::optional<std::string> endedReasonOf(const Bytes& payload) {
  const auto event = nlohmann::json::parse(payload.begin(), payload.end(), nullptr, false);
  if (!event.is_object() || event.value("type", "") != "ended") return std::nullopt;
  return event.value("reason", "");
}

} // namespace

StreamRecorder::StreamRecorder(std::filesystem::path output, std::optional<std::int64_t> lengthMicros)
    : writer_(std::move(output)), lengthMicros_(lengthMicros) {}

void StreamRecorder::add(RawFrame frame, Clock::time_point arrived) {
  if (failed_) throw RecordError("the recording " + path().string() + " already failed");
  try {
    take(std::move(frame), arrived);
  } catch (const RecordError&) {
    failed_ = true;
    throw;
  }
}

void StreamRecorder::take(RawFrame frame, Clock::time_point arrived) {
  switch (frame.type) {
  case rawValue(StreamMessageType::config): {
    const auto config = StreamConfig::fromJson(
        std::string_view(reinterpret_cast<const char*>(frame.payload.data()), frame.payload.size()));
    if (!config) throw RecordError("frame " + std::to_string(frame.index) + " is a config that does not parse");
    if (config->width < 1 || config->height < 1 || config->width > largestSide || config->height > largestSide) {
      throw RecordError("frame " + std::to_string(frame.index) + " is a config of a " + std::to_string(config->width) +
                        "x" + std::to_string(config->height) + " picture, which no MP4 file holds");
    }
    width_ = config->width;
    height_ = config->height;
    configured_ = true;
    break;
  }
  case rawValue(StreamMessageType::h264): addVideo(std::move(frame), arrived); break;
  case rawValue(StreamMessageType::event):
    if (auto reason = endedReasonOf(frame.payload)) endedReason_ = std::move(reason);
    break;
  default: break; // other messages carry nothing for the file
  }
}

void StreamRecorder::addVideo(RawFrame frame, Clock::time_point arrived) {
  // The header reads below rely on this check too.
  if (frame.payload.size() <= Framing::h264HeaderSize) {
    throw RecordError("frame " + std::to_string(frame.index) + " is an h264 frame without a picture");
  }
  const std::uint64_t timestamp = bigEndian64(frame.payload);
  const bool keyFrame = frame.payload[8] == 1;
  if (!firstTimestamp_) {
    if (!keyFrame || !configured_) return; // a recording starts on a described key frame
    firstTimestamp_ = timestamp;
    firstArrival_ = arrived;
  } else if (timestamp <= newestTimestamp_) {
    throw RecordError("frame " + std::to_string(frame.index) + " is an h264 frame that goes back in time: its " +
                      "timestamp " + std::to_string(timestamp) + " is not after " + std::to_string(newestTimestamp_));
  }
  newestTimestamp_ = timestamp;
  const auto startMicros = static_cast<std::int64_t>(timestamp - *firstTimestamp_);
  // The held frame stays held here; finish() writes it, cut at the length.
  if (lengthMicros_ && startMicros >= *lengthMicros_) {
    full_ = true;
    return;
  }
  // Timestamps strictly increase, so the gap is at least 1: frames at 0 and 16,667 make the first
  // last 16,667 microseconds.
  if (held_) writeHeld(startMicros - held_->startMicros);
  held_ = HeldFrame{
      .payload = std::move(frame.payload), .startMicros = startMicros, .keyFrame = keyFrame, .arrived = arrived};
  durationMicros_ = startMicros;
  ++frames_;
}

// Needs a held frame. The bookkeeping follows the write, so if that throws, writtenMicros_ still
// marks the end of the last sample written. The reset comes last because the sample's span points
// into the held payload.
void StreamRecorder::writeHeld(std::int64_t durationMicros) {
  writer_.write({.annexB = std::span(held_->payload).subspan(Framing::h264HeaderSize),
                 .startMicros = held_->startMicros,
                 .durationMicros = durationMicros,
                 .keyFrame = held_->keyFrame},
                width_, height_);
  lastDurationMicros_ = durationMicros;
  writtenMicros_ = held_->startMicros + durationMicros;
  held_.reset();
}

// After an error the held frame has nothing to say how long it lasts: the
// file ends with the frames written before it.
void StreamRecorder::finish(std::optional<Clock::time_point> stopped) {
  // Kept rather than thrown at once, so that the writer is still closed; it wins over an error
  // from closing.
  std::optional<RecordError> error;
  if (held_ && !failed_) {
    std::int64_t shown = lastDurationMicros_ > 0 ? lastDurationMicros_ : loneFrameMicros;
    if (stopped) shown = std::chrono::duration_cast<std::chrono::microseconds>(*stopped - held_->arrived).count();
    std::int64_t end = held_->startMicros + shown;
    // With a length of 2,000,000, a frame held from 1,990,000 and 16,667 shown, the end 2,006,667
    // becomes 2,000,000.
    if (lengthMicros_) end = std::min(end, *lengthMicros_);
    // A stop at the very arrival would leave no duration, so one microsecond is the least. That
    // stays within the length, as addVideo() holds only frames that start before it.
    end = std::max(end, held_->startMicros + 1);
    try {
      writeHeld(end - held_->startMicros);
      durationMicros_ = end;
    } catch (const RecordError& failure) {
      error = failure;
    }
  } else if (failed_) {
    durationMicros_ = writtenMicros_;
  }
  try {
    writer_.finish();
  } catch (const RecordError&) {
    if (!error) throw;
  }
  if (error) throw *error;
}

} // namespace vemra::record
