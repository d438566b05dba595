#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace vemra::platform {

// A picture the screen shows: BGRA, 4 bytes per pixel, rows bytesPerRow()
// apart, in the device's native portrait size. Abstract so the video path and
// the screenshot can be tested with pictures made in memory.
class Surface {
public:
  virtual ~Surface() = default;
  virtual std::int64_t width() const = 0;
  virtual std::int64_t height() const = 0;
  virtual std::size_t bytesPerRow() const = 0;
  // The pixels; valid for the life of the surface. Readers may see a picture
  // being redrawn, as with any live screen surface.
  virtual const std::uint8_t* pixels() const = 0;
  // Changes whenever the contents change.
  virtual std::uint32_t seed() const = 0;
};

using SurfaceRef = std::shared_ptr<Surface>;

} // namespace vemra::platform
