#pragma once

// PNG files read back with libspng's decoder, which checks every CRC and the
// zlib stream's checksum on the way.

#include "support/rgb_view.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace vemra::test {

struct DecodedPng {
  int width = 0;
  int height = 0;
  int colourType = 0; // as the file's header says
  int bitDepth = 0;
  bool srgb = false;             // the file has an sRGB chunk
  std::vector<std::uint8_t> rgb; // the picture as packed 8-bit RGB

  RgbView view() const { return {width, height, rgb.data()}; }
};

// Absent when the bytes are not one whole, valid PNG file.
std::optional<DecodedPng> decodePng(std::span<const std::uint8_t> file);

} // namespace vemra::test
