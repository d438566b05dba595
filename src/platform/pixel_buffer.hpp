#pragma once

#include "platform/video_status.hpp"

#include <cstdint>
#include <memory>

namespace vemra::platform {

enum class PixelFormat {
  bgra, // one plane, 4 bytes per pixel: B, G, R, A (the screen's format)
  i420, // three planes: Y, then U and V at half width and height (rounded up)
};

// A picture, as the video sessions take and give it: the helper passes it
// from one session to the next and never reads its pixels. Abstract so the
// encoder can be tested against fakes.
class PixelBuffer {
public:
  virtual ~PixelBuffer() = default;
  virtual std::int64_t width() const = 0;
  virtual std::int64_t height() const = 0;
  virtual PixelFormat format() const = 0;
};

using PixelBufferRef = std::shared_ptr<PixelBuffer>;

// Recycles buffers of one size and format.
class PixelBufferPool {
public:
  virtual ~PixelBufferPool() = default;
  // A buffer nobody else holds; a non-zero status (and no buffer) when none can be made.
  virtual Created<PixelBufferRef> createPixelBuffer() = 0;
};

} // namespace vemra::platform
