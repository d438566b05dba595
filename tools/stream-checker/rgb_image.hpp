#pragma once

#include "core/bytes.hpp"

extern "C" {
#include <libavutil/frame.h>
}

#include <cstdint>

namespace vemra::checker {

// Packed 8-bit RGB, rows top to bottom with no padding.
struct RgbImage {
  int width = 0;
  int height = 0;
  Bytes pixels; // width * height * 3 bytes

  // Converts a decoded picture with the colour matrix and range it signals.
  // Throws std::runtime_error when the conversion cannot be set up.
  static RgbImage fromFrame(const AVFrame& frame);

  const std::uint8_t* pixel(int x, int y) const {
    return pixels.data() +
           (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 3;
  }
};

} // namespace vemra::checker
