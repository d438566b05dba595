#pragma once

#include <cstddef>
#include <cstdint>

namespace vemra::test {

// A picture of packed 8-bit RGB, rows top to bottom with no padding, owned elsewhere.
struct RgbView {
  int width = 0;
  int height = 0;
  const std::uint8_t* pixels = nullptr;

  const std::uint8_t* at(int x, int y) const {
    return pixels + (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 3;
  }
};

} // namespace vemra::test
