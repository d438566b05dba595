/*
 * Checks the orientation functions in two ways: against a table of expected results, and by
 * properties that must hold for whichever orientation they start from. The table pins down each
 * value, while the properties tie the functions together: rotations must undo one another, and the
 * touch mapping must agree with the number of upright turns.
 */
#include "core/device_orientation.hpp"

#include <gtest/gtest.h>

namespace vemra {
namespace {

using O = DeviceOrientation;

// A row's turns and its mapped point depend on each other. For landscape-right, one clockwise turn
// takes (0.75, 0.75) to (1 - 0.75, 0.75), which is the touched point (0.25, 0.75) again.
const struct {
  O orientation;
  const char* name;
  bool landscape;
  int turns;
  O left;
  O right;
  UnitPoint fractionOfQuarterThreeQuarters; // portraitFraction(0.25, 0.75)
} orientations[] = {
    {O::portrait, "portrait", false, 0, O::landscapeLeft, O::landscapeRight, {0.25, 0.75}},
    {O::landscapeLeft, "landscape-left", true, 3, O::portraitUpsideDown, O::portrait, {0.25, 0.25}},
    {O::landscapeRight, "landscape-right", true, 1, O::portrait, O::portraitUpsideDown, {0.75, 0.75}},
    {O::portraitUpsideDown, "portrait-upside-down", false, 2, O::landscapeRight, O::landscapeLeft, {0.75, 0.25}},
};

TEST(DeviceOrientation, Table) {
  for (const auto& row : orientations) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(rawValue(row.orientation), row.name);
    EXPECT_EQ(fromRawValue<O>(row.name), row.orientation);
    EXPECT_EQ(isLandscape(row.orientation), row.landscape);
    EXPECT_EQ(uprightQuarterTurns(row.orientation), row.turns);
    EXPECT_EQ(rotated(row.orientation, RotateDirection::left), row.left);
    EXPECT_EQ(rotated(row.orientation, RotateDirection::right), row.right);
    EXPECT_EQ(portraitFraction(row.orientation, 0.25, 0.75), row.fractionOfQuarterThreeQuarters);
  }
}

TEST(DeviceOrientation, AllCasesInDeclarationOrder) {
  const auto cases = allCases<O>();
  ASSERT_EQ(cases.size(), 4u);
  EXPECT_EQ(cases[0], O::portrait);
  EXPECT_EQ(cases[1], O::landscapeLeft);
  EXPECT_EQ(cases[2], O::landscapeRight);
  EXPECT_EQ(cases[3], O::portraitUpsideDown);
}

// Case, separators and trailing spaces all count; a near miss gives no value rather than the
// closest orientation.
TEST(DeviceOrientation, OnlyExactNamesConvert) {
  for (const char* name : {"Portrait", "landscape_left", "landscapeLeft", "", "portrait ", "upside-down"}) {
    EXPECT_EQ(fromRawValue<O>(name), std::nullopt) << name;
  }
}

TEST(DeviceOrientation, QuarterTurnsComposeToIdentity) {
  for (O start : allCases<O>()) {
    O left = start;
    O right = start;
    for (int step = 0; step < 4; ++step) {
      left = rotated(left, RotateDirection::left);
      right = rotated(right, RotateDirection::right);
      // Equal at the fourth step and at no earlier one, so a rotation that skips an orientation or
      // merely swaps two of them fails.
      EXPECT_EQ(step == 3, left == start);
      EXPECT_EQ(step == 3, right == start);
    }
    EXPECT_EQ(rotated(rotated(start, RotateDirection::left), RotateDirection::right), start);
  }
}

// Turning the portrait screen clockwise by the upright turns must carry the
// mapped point back to where it was touched on the upright picture.
TEST(DeviceOrientation, PortraitFractionInvertsTheUprightTurn) {
  const auto turnClockwise = [](UnitPoint point) { return UnitPoint{1 - point.y, point.x}; };
  for (O orientation : allCases<O>()) {
    // These fractions and their differences from 1 are exact in binary, so the points can be
    // compared without a tolerance.
    for (UnitPoint touched : {UnitPoint{0.25, 0.75}, UnitPoint{0, 0}, UnitPoint{1, 0.5}, UnitPoint{0.125, 1}}) {
      UnitPoint point = portraitFraction(orientation, touched.x, touched.y);
      for (int turn = 0; turn < uprightQuarterTurns(orientation); ++turn) {
        point = turnClockwise(point);
      }
      EXPECT_EQ(point, touched) << rawValue(orientation) << " " << touched.x << "," << touched.y;
    }
  }
}

} // namespace
} // namespace vemra
