#pragma once

#include <cstdint>
#include <optional>

// The encoded picture size and the encoder's bit rate.
namespace vemra::StreamGeometry {

struct Size {
  std::int64_t width = 0;
  std::int64_t height = 0;
  bool operator==(const Size&) const = default;
};

// Scales (width, height) down so neither side exceeds maxSide (never up), then
// makes both even with a 2 x 2 minimum. An absent or non-positive maxSide sets no
// limit; a non-positive width or height gives 2 x 2. The caller has already
// swapped width and height for a landscape picture.
Size outputSize(std::int64_t width, std::int64_t height, std::optional<std::int64_t> maxSide);

// 0.1 bit per pixel per frame, clamped to 1.5...12 Mbit/s; an fps below 1 counts as 1.
std::int64_t bitrate(std::int64_t width, std::int64_t height, std::int64_t fps);

} // namespace vemra::StreamGeometry
