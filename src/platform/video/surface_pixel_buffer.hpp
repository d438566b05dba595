#pragma once

#include "platform/pixel_buffer.hpp"
#include "platform/pixels/readable_surface.hpp"

#include <memory>

namespace vemra::platform::video {

// A screen surface seen as a BGRA pixel buffer: its own pixels, not a copy.
// They are read under the surface's read lock (BgraReading).
class SurfacePixelBuffer final : public PixelBuffer {
public:
  explicit SurfacePixelBuffer(std::shared_ptr<const pixels::ReadableSurface> surface) : surface_(std::move(surface)) {}

  std::int64_t width() const override { return surface_->width(); }
  std::int64_t height() const override { return surface_->height(); }
  PixelFormat format() const override { return PixelFormat::bgra; }

  const pixels::ReadableSurface& surface() const { return *surface_; }

private:
  std::shared_ptr<const pixels::ReadableSurface> surface_;
};

} // namespace vemra::platform::video
