#pragma once

#include "platform/sample_buffer.hpp"
#include "platform/video/encoded_sample.hpp"
#include "platform/video/memory_pixel_buffer.hpp"

#include <cstdint>
#include <memory>
#include <optional>

struct x264_t;

namespace vemra::platform::video {

// What a compression session's properties ask of x264.
struct X264Settings {
  std::int32_t width = 0;
  std::int32_t height = 0;
  bool realTime = false;
  std::optional<std::int64_t> averageBitRate;     // bits per second; quality-based without it
  std::optional<std::int64_t> dataRateLimitBytes; // at most this many bytes...
  std::int64_t dataRateLimitSeconds = 1;          // ...in any window this long
  std::int64_t expectedFrameRate = 30;
  std::optional<std::int64_t> maxKeyFrameIntervalSeconds;
};

// One x264 encoder: High profile, no frame reordering, zero-latency, output as
// 4-byte length-prefixed NAL units with the SPS and PPS kept apart.
class X264Encoder {
public:
  // Null when x264 refuses the settings.
  static std::unique_ptr<X264Encoder> open(const X264Settings& settings);
  ~X264Encoder();
  X264Encoder(const X264Encoder&) = delete;
  X264Encoder& operator=(const X264Encoder&) = delete;

  struct Output {
    VideoStatus status = videoStatus::ok;
    std::shared_ptr<const SampleBuffer> sample; // null: failed, or nothing came out
  };
  // Encodes an I420 picture of the encoder's size; one caller at a time.
  Output encode(const MemoryPixelBuffer& picture, std::int64_t presentationTimeMicros, bool forceKeyFrame);

private:
  X264Encoder(x264_t* handle, std::shared_ptr<const H264FormatDescription> format,
              std::optional<std::int64_t> keyFrameIntervalMicros);
  bool keyFrameDue(std::int64_t presentationTimeMicros) const;

  x264_t* handle_;
  std::shared_ptr<const H264FormatDescription> format_;
  std::optional<std::int64_t> keyFrameIntervalMicros_;
  std::optional<std::int64_t> lastKeyFrameMicros_;
};

} // namespace vemra::platform::video
