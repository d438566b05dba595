/*
 * Tables for the two calculations behind an encoded stream: the picture size, optionally limited
 * on its longer side, and the bitrate that follows from size and frame rate. Both stay within
 * bounds for zero and negative input.
 */
#include "core/stream_geometry.hpp"

#include <gtest/gtest.h>

namespace vemra {
namespace {

using StreamGeometry::Size;

// A side is scaled, rounded to the nearest integer, then lowered to an even number of at least 2.
// With 30x15 limited to 15, the width 15 becomes 14 and the height 7.5 becomes 8. A limit of zero
// or less counts as no limit.
TEST(StreamGeometry, OutputSizeTable) {
  const struct {
    std::int64_t width;
    std::int64_t height;
    std::optional<std::int64_t> maxSide;
    Size expected;
  } cases[] = {
      {1179, 2556, std::nullopt, {1178, 2556}},
      {1179, 2556, 1280, {590, 1280}},
      {2556, 1179, 1280, {1280, 590}},
      {1179, 2556, 5000, {1178, 2556}}, // never enlarged
      {1179, 2556, 2556, {1178, 2556}},
      {1179, 2556, 0, {1178, 2556}},
      {1179, 2556, -1, {1178, 2556}},
      {100, 101, 50, {50, 50}}, // 49.50... rounds up
      {30, 15, 15, {14, 8}},    // 7.5 rounds away from zero, to 8
      {7, 9, std::nullopt, {6, 8}},
      {3, 3, std::nullopt, {2, 2}},
      {1, 1, std::nullopt, {2, 2}},
      {5, 5, 2, {2, 2}},
      {0, 100, 5, {2, 2}},
      {100, 0, std::nullopt, {2, 2}},
      {-4, 100, std::nullopt, {2, 2}},
      {4000, 4, 1000, {1000, 2}}, // a side scaled to 1 becomes 2
  };
  for (const auto& row : cases) {
    const Size size = StreamGeometry::outputSize(row.width, row.height, row.maxSide);
    // -99 stands for an absent limit in the message; no row uses it as a real one.
    EXPECT_EQ(size, row.expected) << row.width << "x" << row.height << " max " << row.maxSide.value_or(-99) << " gave "
                                  << size.width << "x" << size.height;
  }
}

// A tenth of a bit per pixel and frame, held between 1,500,000 and 12,000,000: 590 * 1280 * 30 /
// 10 = 2,265,600. In the last row the product is 4,000,000,000, too large for a signed 32-bit
// integer.
TEST(StreamGeometry, BitrateTable) {
  const struct {
    std::int64_t width;
    std::int64_t height;
    std::int64_t fps;
    std::int64_t expected;
  } cases[] = {
      {590, 1280, 30, 2'265'600},        {1178, 2556, 60, 12'000'000}, {320, 240, 10, 1'500'000},
      {1000, 1500, 11, 1'650'000},       {640, 480, 0, 1'500'000},     {1000, 1000, -5, 1'500'000},
      {1500, 1000, 10, 1'500'000},       {333, 333, 137, 1'519'179}, // 1519179.3 truncated
      {2, 2, 1'000'000'000, 12'000'000},
  };
  for (const auto& row : cases) {
    EXPECT_EQ(StreamGeometry::bitrate(row.width, row.height, row.fps), row.expected)
        << row.width << "x" << row.height << "@" << row.fps;
  }
}

} // namespace
} // namespace vemra
