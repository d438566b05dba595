// The image renderer of this machine: its PNG files read back by libspng's decoder.
#include "platform/image_renderer.hpp"
#include "support/png_decoding.hpp"

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <string>

using namespace vemra;
using platform::BgraPicture;
using platform::imageRenderer;

namespace {

// Every pixel its own colour, so a misplaced pixel shows: red and green count
// the column, blue the row.
BgraPicture numberedPicture(int width, int height) {
  BgraPicture picture{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width * height) * 4)};
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      std::uint8_t* p = picture.pixels.data() + (static_cast<std::size_t>(y) * width + x) * 4;
      p[0] = static_cast<std::uint8_t>(y);       // B
      p[1] = static_cast<std::uint8_t>(x / 256); // G
      p[2] = static_cast<std::uint8_t>(x);       // R
      p[3] = 255;
    }
  }
  return picture;
}

std::array<std::uint8_t, 3> rgbOf(const BgraPicture& picture, int x, int y) {
  const std::uint8_t* p = picture.pixels.data() + (static_cast<std::size_t>(y) * picture.width + x) * 4;
  return {p[2], p[1], p[0]};
}

test::DecodedPng rendered(const BgraPicture& picture, int turns) {
  const auto file = imageRenderer().png(picture, turns);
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

TEST(ImageRenderer, TurnsEveryPixelClockwiseIntoAnRgbFileTaggedSrgb) {
  const BgraPicture picture = numberedPicture(300, 70);
  for (int turns = 0; turns < 4; ++turns) {
    SCOPED_TRACE("turns " + std::to_string(turns));
    const test::DecodedPng png = rendered(picture, turns);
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
        wrong += std::array{p[0], p[1], p[2]} != rgbOf(picture, sx, sy);
      }
    }
    EXPECT_EQ(wrong, 0);
  }
}

TEST(ImageRenderer, KeepsAPictureThatDoesNotCompressExactly) {
  BgraPicture picture = numberedPicture(257, 131);
  std::mt19937 noise(9);
  for (std::uint8_t& byte : picture.pixels) byte = static_cast<std::uint8_t>(noise());
  const test::DecodedPng png = rendered(picture, 0);
  ASSERT_EQ(png.width, 257);
  ASSERT_EQ(png.height, 131);
  for (int y = 0; y < png.height; ++y) {
    for (int x = 0; x < png.width; ++x) {
      const std::uint8_t* p = png.view().at(x, y);
      ASSERT_EQ((std::array{p[0], p[1], p[2]}), rgbOf(picture, x, y)) << x << "," << y;
    }
  }
}

TEST(ImageRenderer, RefusesWhatItCannotEncode) {
  struct Case {
    std::string name;
    BgraPicture picture;
    int turns;
  };
  BgraPicture shortPixels = numberedPicture(10, 10);
  shortPixels.pixels.resize(10 * 10 * 4 - 1);
  const Case cases[] = {
      {"no width", {0, 10, {}}, 0},
      {"no height", {10, 0, {}}, 0},
      {"negative size", {-4, -4, std::vector<std::uint8_t>(64)}, 0},
      {"fewer pixels than its size", shortPixels, 0},
      {"a side too long for a row", {std::int64_t{1} << 40, 1, {}}, 0},
      {"a turn backwards", numberedPicture(4, 4), -1},
      {"four turns", numberedPicture(4, 4), 4},
  };
  for (const Case& c : cases) EXPECT_FALSE(imageRenderer().png(c.picture, c.turns)) << c.name;
}
