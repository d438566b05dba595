#pragma once

#include <cstdint>
#include <memory>

namespace vemra::platform {

// A picture the screen shows: BGRA, in the device's native portrait size.
// The helper hands it to the video sessions and the image renderer, which
// read its pixels under the surface's own lock; the helper reads only its
// seed. Abstract so the video path and the screenshot can be tested with
// pictures made in memory.
class Surface {
public:
  virtual ~Surface() = default;
  virtual std::int64_t width() const = 0;
  virtual std::int64_t height() const = 0;
  // Changes whenever the contents change.
  virtual std::uint32_t seed() const = 0;
};

using SurfaceRef = std::shared_ptr<Surface>;

} // namespace vemra::platform
