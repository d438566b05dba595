#pragma once

#include "platform/pixel_buffer.hpp"
#include "platform/surface.hpp"

namespace vemra::platform::video {

// A screen surface seen as a BGRA pixel buffer: its own pixels, not a copy.
// They are read under the surface's read lock (BgraReading), never through plane().
class SurfacePixelBuffer final : public PixelBuffer {
public:
  explicit SurfacePixelBuffer(SurfaceRef surface) : surface_(std::move(surface)) {}

  std::int64_t width() const override { return surface_->width(); }
  std::int64_t height() const override { return surface_->height(); }
  PixelFormat format() const override { return PixelFormat::bgra; }
  PixelPlane plane(int) const override { return {}; }

  const Surface& surface() const { return *surface_; }

private:
  SurfaceRef surface_;
};

} // namespace vemra::platform::video
