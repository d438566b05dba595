#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace vemra::platform::image {

// The bytes of a PNG file that holds an 8-bit RGB picture, tagged sRGB.
// `scanlines` is the picture as the format keeps it before compression: each
// row behind its filter-type byte. Absent when the size is outside the
// format's range, `scanlines` does not fit it, or memory runs out.
std::optional<std::vector<std::uint8_t>> rgbPngFile(std::uint32_t width, std::uint32_t height,
                                                    std::span<const std::uint8_t> scanlines);

} // namespace vemra::platform::image
