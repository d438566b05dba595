/*
 * Gives read access to the BGRA pixels of a buffer, whether they lie in memory or in a wrapped
 * surface. Another format, another kind of buffer or an unreadable shape gives no reading.
 */
#include "platform/video/bgra_reading.hpp"

#include "platform/video/memory_pixel_buffer.hpp"
#include "platform/video/surface_pixel_buffer.hpp"

#include <cstdint>

namespace vemra::platform::video {

std::optional<BgraReading> BgraReading::of(const PixelBuffer& buffer) {
  if (buffer.format() != PixelFormat::bgra) return std::nullopt;
  std::optional<pixels::SurfaceReadLock> lock;
  PixelPlane plane;
  if (const auto* inMemory = dynamic_cast<const MemoryPixelBuffer*>(&buffer)) {
    plane = inMemory->plane(0);
  } else if (const auto* wrapped = dynamic_cast<const SurfacePixelBuffer*>(&buffer)) {
    const pixels::ReadableSurface& surface = wrapped->surface();
    // Taken before the pixel pointer is fetched and moved into the reading on success; on
    // rejection it is released at return.
    lock = surface.lockForReading();
    plane = {lock->pixels(), surface.bytesPerRow(), surface.width(), surface.height()};
  }
  if (!plane.data || !readableShape(plane)) return std::nullopt;
  return BgraReading(plane, std::move(lock));
}

// Each pixel takes four bytes, so a width of 100 needs rows of at least 400. Width is known to be
// positive before the cast, which would turn a negative one into a huge size.
bool readableShape(const PixelPlane& plane) {
  return plane.width > 0 && plane.height > 0 && plane.width <= maxPictureSide && plane.height <= maxPictureSide &&
         plane.bytesPerRow >= static_cast<std::size_t>(plane.width) * 4 &&
         plane.bytesPerRow <= static_cast<std::size_t>(INT32_MAX);
}

} // namespace vemra::platform::video
