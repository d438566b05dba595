#pragma once

#include "support/fake_surface.hpp"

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

// The test picture as a screen surface.
inline std::shared_ptr<FakeSurface> quadrantSurface(std::int64_t width, std::int64_t height) {
  auto surface = std::make_shared<FakeSurface>(width, height);
  for (std::int64_t y = 0; y < height; ++y) {
    for (std::int64_t x = 0; x < width; ++x) {
      const Rgb& c = quadrantColours[quadrantAt(x, y, width, height)];
      std::uint8_t* p = surface->pixelAt(x, y);
      p[0] = static_cast<std::uint8_t>(c.b);
      p[1] = static_cast<std::uint8_t>(c.g);
      p[2] = static_cast<std::uint8_t>(c.r);
    }
  }
  return surface;
}

} // namespace vemra::test
