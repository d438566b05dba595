#pragma once

#include "platform/pixel_buffer.hpp"
#include "platform/sample_buffer.hpp"
#include "platform/video_session.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

namespace vemra::platform {

enum class CodecType { h264 };

// What the caller requires of the encoder the session is made with.
struct EncoderSpecification {
  bool enableLowLatencyRateControl = false;
};

namespace compressionProperty {
inline constexpr std::string_view realTime = "RealTime";                                       // bool
inline constexpr std::string_view allowFrameReordering = "AllowFrameReordering";               // bool
inline constexpr std::string_view profileLevel = "ProfileLevel";                               // a profile name
inline constexpr std::string_view averageBitRate = "AverageBitRate";                           // bits per second
inline constexpr std::string_view dataRateLimits = "DataRateLimits";                           // [bytes, seconds]
inline constexpr std::string_view expectedFrameRate = "ExpectedFrameRate";                     // frames per second
inline constexpr std::string_view maxKeyFrameIntervalDuration = "MaxKeyFrameIntervalDuration"; // seconds
} // namespace compressionProperty

namespace profileLevel {
inline constexpr std::string_view h264HighAutoLevel = "H264_High_AutoLevel";
} // namespace profileLevel

// Called once per submitted frame with the outcome: status 0 and the sample, or
// a non-zero status; status 0 without a sample means the frame was dropped.
using EncodeOutputHandler = std::function<void(VideoStatus status, std::shared_ptr<const SampleBuffer> sample)>;

// An encoder. Frames go in from one caller at a time; their output comes back,
// in submission order, on a thread of the session's own.
class CompressionSession : public VideoSession {
public:
  // Readies the encoder after the properties are set; the first frame does it otherwise.
  virtual VideoStatus prepareToEncodeFrames() = 0;
  // Where encoder input buffers come from; null when there is none (e.g. ended).
  virtual std::shared_ptr<PixelBufferPool> pixelBufferPool() = 0;
  // Queues one frame (presentation time in microseconds). 0: `output` will be
  // called for it exactly once. Non-zero: nothing queued, `output` never called.
  // The helper relies on back-pressure: a caller that runs ahead of the
  // encoder is held here until it catches up, so frames never pile up
  // unbounded behind a slow encoder (the frame pump then samples less often).
  virtual VideoStatus encodeFrame(PixelBufferRef buffer, std::int64_t presentationTimeMicros, bool forceKeyFrame,
                                  EncodeOutputHandler output) = 0;
  // Waits until the output handler of every queued frame has returned.
  virtual VideoStatus completeFrames() = 0;
};

} // namespace vemra::platform
