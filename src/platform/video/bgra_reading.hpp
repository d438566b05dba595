#pragma once

#include "platform/pixel_buffer.hpp"
#include "platform/pixels/readable_surface.hpp"
#include "platform/video/pixel_plane.hpp"

#include <optional>

namespace vemra::platform::video {

// The BGRA plane of a buffer, held for reading while this lives: a screen
// surface's pixels under the surface's read lock, a buffer in memory as it is.
class BgraReading {
public:
  // Absent when the buffer cannot be read safely: not BGRA, without pixels,
  // or of a shape the sessions do not take.
  static std::optional<BgraReading> of(const PixelBuffer& buffer);

  const PixelPlane& plane() const { return plane_; }

private:
  BgraReading(PixelPlane plane, std::optional<pixels::SurfaceReadLock> lock) : plane_(plane), lock_(std::move(lock)) {}

  PixelPlane plane_;
  std::optional<pixels::SurfaceReadLock> lock_;
};

// Whether the sessions take a BGRA plane of this shape (its pixels aside):
// sides they can handle, rows long enough for the width.
bool readableShape(const PixelPlane& plane);

} // namespace vemra::platform::video
