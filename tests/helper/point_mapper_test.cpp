/*
 * Checks that PointMapper divides the pixel size by the scale and undoes the picture's rotation,
 * so that a fraction of the picture becomes a point of the portrait screen. The first test runs a
 * table of sizes, scales and orientations with one finger each. The second keeps one mapper and
 * changes the PictureOrientation it shares with the test between two calls, which must change the
 * result.
 */
#include "helper/point_mapper.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

using namespace vemra;

namespace {

// Exact in binary: the points come out equal, not merely close.
TEST(PointMapper, FractionsOfThePictureAsShownToPointsOfThePortraitScreen) {
  struct Point {
    double x;
    double y;
  };
  const struct {
    const char* name;
    std::int64_t width, height; // pixels
    double scale;
    DeviceOrientation picture;
    // On a 390 by 844 point screen, landscape left sends (0.25, 0.5) to ((1 - 0.5) * 390, 0.25 *
    // 844) = (195, 211).
    Point fraction;
    Point expected;
  } cases[] = {
      {"portrait, corner", 1170, 2532, 3, DeviceOrientation::portrait, {0, 0}, {0, 0}},
      {"portrait, far corner", 1170, 2532, 3, DeviceOrientation::portrait, {1, 1}, {390, 844}},
      {"portrait, scale 2", 800, 1600, 2, DeviceOrientation::portrait, {0.25, 0.5}, {100, 400}},
      {"scale 1", 640, 960, 1, DeviceOrientation::portrait, {0.5, 0.25}, {320, 240}},
      {"landscape left", 1170, 2532, 3, DeviceOrientation::landscapeLeft, {0.25, 0.5}, {195, 211}},
      {"landscape right", 1170, 2532, 3, DeviceOrientation::landscapeRight, {0.25, 0.5}, {195, 633}},
      {"upside down", 1170, 2532, 3, DeviceOrientation::portraitUpsideDown, {0.25, 0.5}, {292.5, 422}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto picture = std::make_shared<PictureOrientation>(c.picture);
    const PointMapper mapper(c.width, c.height, c.scale, picture);
    const auto points = mapper.map({TouchPhase::down, c.fraction.x, c.fraction.y, std::nullopt});
    EXPECT_EQ(points.first.x, c.expected.x);
    EXPECT_EQ(points.first.y, c.expected.y);
    // A touch without a second finger must not gain one.
    EXPECT_FALSE(points.second.has_value());
  }
}

TEST(PointMapper, BothFingersGoThroughTheOrientationThePictureHasAtTheCall) {
  const auto picture = std::make_shared<PictureOrientation>(DeviceOrientation::portrait);
  const PointMapper mapper(1170, 2532, 3, picture);
  const InputCommand::Touch touch{TouchPhase::move, 0.25, 0.5, UnitPoint{1, 1}};
  const auto upright = mapper.map(touch);
  ASSERT_TRUE(upright.second.has_value());
  EXPECT_EQ(upright.second->x, 390);
  EXPECT_EQ(upright.second->y, 844);
  picture->set(DeviceOrientation::landscapeLeft);
  const auto turned = mapper.map(touch);
  EXPECT_EQ(turned.first.x, 195);
  EXPECT_EQ(turned.first.y, 211);
  ASSERT_TRUE(turned.second.has_value());
  // The far corner of a picture turned landscape left is the portrait screen's bottom left: x = (1
  // - 1) * 390, y = 1 * 844.
  EXPECT_EQ(turned.second->x, 0);
  EXPECT_EQ(turned.second->y, 844);
}

} // namespace
