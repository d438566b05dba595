#pragma once

#include "platform/video_status.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace vemra::platform {

enum class PixelFormat {
  bgra, // one plane, 4 bytes per pixel: B, G, R, A (the screen's format)
  i420, // three planes: Y, then U and V at half width and height (rounded up)
};

// One plane of a picture, read-only.
struct PixelPlane {
  const std::uint8_t* data = nullptr;
  std::size_t bytesPerRow = 0;
  std::int64_t width = 0;
  std::int64_t height = 0;
};

// A picture in memory, as the video sessions take and give it. Abstract so the
// encoder can be tested against fakes.
class PixelBuffer {
public:
  virtual ~PixelBuffer() = default;
  virtual std::int64_t width() const = 0;
  virtual std::int64_t height() const = 0;
  virtual PixelFormat format() const = 0;
  // Plane `index` (BGRA: 0; I420: 0 Y, 1 U, 2 V); null data when there is no such plane.
  virtual PixelPlane plane(int index) const = 0;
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
