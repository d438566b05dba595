#pragma once

extern "C" {
#include <libavutil/frame.h>
}

#include <cstddef>
#include <cstdint>
#include <memory>

namespace vemra::checker {

// One picture out of the decoder, with where it came from on the stream.
// Copies share the pixels, which stay valid as long as any copy lives.
struct DecodedPicture {
  std::size_t index = 0;      // among the decoded pictures, from 0
  std::size_t frameIndex = 0; // the h264 frame that carried it
  std::uint64_t timestampMicros = 0;
  std::shared_ptr<const AVFrame> frame;

  int width() const { return frame->width; }
  int height() const { return frame->height; }
};

} // namespace vemra::checker
