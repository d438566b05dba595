#pragma once

#include "core/bytes.hpp"
#include "platform/surface.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

namespace vemra::test {

struct Rgb {
  int r = 0, g = 0, b = 0;
};

// The test picture: four quadrants of distinct colours, so a turned or
// scaled copy shows where each corner went.
inline constexpr std::array<Rgb, 4> quadrantColours{{
    {200, 40, 40},   // top left
    {40, 180, 60},   // top right
    {50, 60, 200},   // bottom left
    {230, 220, 120}, // bottom right
}};

// The quadrant (index into quadrantColours) a point of a width x height picture lies in.
inline int quadrantAt(std::int64_t x, std::int64_t y, std::int64_t width, std::int64_t height) {
  return (y >= height / 2 ? 2 : 0) + (x >= width / 2 ? 1 : 0);
}

// Expects the colours to match within `tolerance` in each channel.
inline void expectColour(Rgb actual, Rgb expected, int tolerance, const std::string& where) {
  EXPECT_LE(std::abs(actual.r - expected.r), tolerance) << where;
  EXPECT_LE(std::abs(actual.g - expected.g), tolerance) << where;
  EXPECT_LE(std::abs(actual.b - expected.b), tolerance) << where;
}

// A BGRA surface in memory, with rows padded like a real screen surface's.
class PictureSurface final : public platform::Surface {
public:
  PictureSurface(std::int64_t width, std::int64_t height)
      : width_(width), height_(height), bytesPerRow_(static_cast<std::size_t>(width) * 4 + 64),
        pixels_(bytesPerRow_ * static_cast<std::size_t>(height)) {
    for (std::int64_t y = 0; y < height; ++y) {
      for (std::int64_t x = 0; x < width; ++x) {
        const Rgb& c = quadrantColours[quadrantAt(x, y, width, height)];
        std::uint8_t* p = pixels_.data() + static_cast<std::size_t>(y) * bytesPerRow_ + static_cast<std::size_t>(x) * 4;
        p[0] = static_cast<std::uint8_t>(c.b);
        p[1] = static_cast<std::uint8_t>(c.g);
        p[2] = static_cast<std::uint8_t>(c.r);
        p[3] = 255;
      }
    }
  }
  std::int64_t width() const override { return width_; }
  std::int64_t height() const override { return height_; }
  std::size_t bytesPerRow() const override { return bytesPerRow_; }
  const std::uint8_t* pixels() const override { return pixels_.data(); }
  std::uint32_t seed() const override { return 1; }

private:
  std::int64_t width_, height_;
  std::size_t bytesPerRow_;
  Bytes pixels_;
};

} // namespace vemra::test
