// The image renderer of this machine: its PNG files read back by libspng's decoder.
#include "platform/image_renderer.hpp"
#include "support/fake_surface.hpp"
#include "support/png_decoding.hpp"

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <string>

using namespace vemra;
using platform::imageRenderer;
using test::FakeSurface;

namespace {

std::array<std::uint8_t, 3> rgbAt(FakeSurface& surface, int x, int y) {
  const std::uint8_t* p = surface.pixelAt(x, y);
  return {p[2], p[1], p[0]};
}

test::DecodedPng rendered(const FakeSurface& surface, int turns) {
  const auto file = imageRenderer().png(surface, turns);
  if (!file) {
    ADD_FAILURE() << "no PNG for " << turns << " turns";
    return {};
  }
  auto png = test::decodePng(*file);
  if (!png) {
    ADD_FAILURE() << "the PNG for " << turns << " turns does not decode";
    return {};
  }
  return *png;
}

} // namespace

// Larger than a tile of the turn each way, and no multiple of one.
TEST(ImageRenderer, TurnsEveryPixelClockwiseIntoAnRgbFileTaggedSrgb) {
  FakeSurface surface(300, 70);
  // Every pixel its own colour, so a misplaced pixel shows: red and green
  // count the column, blue the row.
  for (int y = 0; y < 70; ++y) {
    for (int x = 0; x < 300; ++x) {
      std::uint8_t* p = surface.pixelAt(x, y);
      p[0] = static_cast<std::uint8_t>(y);
      p[1] = static_cast<std::uint8_t>(x / 256);
      p[2] = static_cast<std::uint8_t>(x);
    }
  }
  for (int turns = 0; turns < 4; ++turns) {
    SCOPED_TRACE("turns " + std::to_string(turns));
    const test::DecodedPng png = rendered(surface, turns);
    EXPECT_EQ(png.colourType, 2); // RGB: the screen has no transparency to keep
    EXPECT_EQ(png.bitDepth, 8);
    EXPECT_TRUE(png.srgb);
    const bool quarter = turns % 2 == 1;
    ASSERT_EQ(png.width, quarter ? 70 : 300);
    ASSERT_EQ(png.height, quarter ? 300 : 70);
    int wrong = 0;
    for (int y = 0; y < png.height; ++y) {
      for (int x = 0; x < png.width; ++x) {
        // The source pixel that a clockwise turn brings to (x, y).
        const int sx = turns == 0 ? x : turns == 1 ? y : turns == 2 ? 299 - x : 299 - y;
        const int sy = turns == 0 ? y : turns == 1 ? 69 - x : turns == 2 ? 69 - y : x;
        const std::uint8_t* p = png.view().at(x, y);
        wrong += std::array{p[0], p[1], p[2]} != rgbAt(surface, sx, sy);
      }
    }
    EXPECT_EQ(wrong, 0);
  }
}

TEST(ImageRenderer, KeepsAPictureThatDoesNotCompressExactly) {
  FakeSurface surface(257, 131);
  std::mt19937 noise(9);
  for (int y = 0; y < 131; ++y) {
    for (int x = 0; x < 257; ++x) {
      for (int channel = 0; channel < 4; ++channel) surface.pixelAt(x, y)[channel] = static_cast<std::uint8_t>(noise());
    }
  }
  const test::DecodedPng png = rendered(surface, 0);
  ASSERT_EQ(png.width, 257);
  ASSERT_EQ(png.height, 131);
  for (int y = 0; y < png.height; ++y) {
    for (int x = 0; x < png.width; ++x) {
      const std::uint8_t* p = png.view().at(x, y);
      ASSERT_EQ((std::array{p[0], p[1], p[2]}), rgbAt(surface, x, y)) << x << "," << y;
    }
  }
}

TEST(ImageRenderer, ReadsTheSurfaceOnceUnderItsReadLock) {
  const FakeSurface surface(64, 32);
  for (int turns = 0; turns < 4; ++turns) EXPECT_TRUE(imageRenderer().png(surface, turns));
  EXPECT_EQ(surface.locksTaken(), 4);
  EXPECT_EQ(surface.locksHeld(), 0);
}

TEST(ImageRenderer, RefusesWhatItCannotEncode) {
  EXPECT_FALSE(imageRenderer().png(FakeSurface(0, 10), 0)) << "no width";
  EXPECT_FALSE(imageRenderer().png(FakeSurface(10, 0), 0)) << "no height";
  EXPECT_FALSE(imageRenderer().png(FakeSurface(4, 4), -1)) << "a turn backwards";
  EXPECT_FALSE(imageRenderer().png(FakeSurface(4, 4), 4)) << "four turns";
}
