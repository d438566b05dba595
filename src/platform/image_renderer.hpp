#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace vemra::platform {

// A picture copied out of a screen surface: BGRA, 4 bytes per pixel, rows
// width * 4 bytes apart, top row first.
struct BgraPicture {
  std::int64_t width = 0;
  std::int64_t height = 0;
  std::vector<std::uint8_t> pixels;
};

// Turns screen pictures into image files. Abstract so the screenshot can be
// tested with a renderer that fails.
class ImageRenderer {
public:
  virtual ~ImageRenderer() = default;
  // The picture turned by `clockwiseQuarterTurns` (0...3), as the bytes of a
  // PNG file tagged sRGB; absent when it cannot be encoded.
  virtual std::optional<std::vector<std::uint8_t>> png(const BgraPicture& picture, int clockwiseQuarterTurns) = 0;
};

// The image renderer of this machine.
ImageRenderer& imageRenderer();

} // namespace vemra::platform
