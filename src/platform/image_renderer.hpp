#pragma once

#include "platform/surface.hpp"

#include <cstdint>
#include <optional>
#include <vector>

namespace vemra::platform {

// Renders screen surfaces as image files. Abstract so the screenshot can be
// tested with a renderer that fails.
class ImageRenderer {
public:
  virtual ~ImageRenderer() = default;
  // The surface's picture, read once, turned by `clockwiseQuarterTurns`
  // (0...3), as the bytes of a PNG file tagged sRGB; absent when it cannot
  // be encoded.
  virtual std::optional<std::vector<std::uint8_t>> png(const Surface& surface, int clockwiseQuarterTurns) = 0;
};

// The image renderer of this machine.
ImageRenderer& imageRenderer();

} // namespace vemra::platform
