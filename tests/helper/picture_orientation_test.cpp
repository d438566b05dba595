/*
 * Checks that setting an orientation calls the subscriber only when the value differs from the
 * current one, and that the value still changes once the subscriber is removed.
 */
#include "helper/picture_orientation.hpp"

#include <gtest/gtest.h>

#include <vector>

using namespace vemra;

namespace {

TEST(PictureOrientation, TellsItsSubscriberOfChangesOnly) {
  PictureOrientation picture(DeviceOrientation::portrait);
  std::vector<DeviceOrientation> seen;
  picture.setOnChange([&] { seen.push_back(picture.current()); });
  // The first portrait equals the starting value and the second landscapeLeft repeats the one
  // before it, so four sets give two calls.
  for (const DeviceOrientation turn : {DeviceOrientation::portrait, DeviceOrientation::landscapeLeft,
                                       DeviceOrientation::landscapeLeft, DeviceOrientation::portraitUpsideDown}) {
    picture.set(turn);
  }
  EXPECT_EQ(seen,
            (std::vector<DeviceOrientation>{DeviceOrientation::landscapeLeft, DeviceOrientation::portraitUpsideDown}));
  picture.setOnChange(nullptr);
  picture.set(DeviceOrientation::portrait);
  EXPECT_EQ(seen.size(), 2u);
  EXPECT_EQ(picture.current(), DeviceOrientation::portrait);
}

} // namespace
