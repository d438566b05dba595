#pragma once

#include <cstddef>
#include <cstdint>

namespace vemra::platform::video {

// One plane of a picture, read-only.
struct PixelPlane {
  const std::uint8_t* data = nullptr;
  std::size_t bytesPerRow = 0;
  std::int64_t width = 0;
  std::int64_t height = 0;
};

} // namespace vemra::platform::video
