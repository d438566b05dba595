#include "helper/orientation_watch.hpp"

#include "support/fake_simulator_library.hpp"
#include "support/virtual_device_set.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

using namespace vemra;
using namespace std::chrono_literals;

namespace {

// A watch over a fake screen that shows portrait.
class OrientationWatchTest : public testing::Test {
protected:
  std::shared_ptr<const OrientationReader::Watcher> screen() {
    return OrientationReader::Watcher::create(runtime, simulator);
  }

  test::FakeObjectRuntime runtime;
  test::FakeSimulator simulator{"UDID-1"};
  const std::shared_ptr<PictureOrientation> picture = std::make_shared<PictureOrientation>(DeviceOrientation::portrait);
};

TEST_F(OrientationWatchTest, WithoutAScreenToFollowThePictureTakesEachTurn) {
  OrientationWatch watch(nullptr, picture);
  watch.turned(DeviceOrientation::landscapeLeft);
  EXPECT_EQ(picture->current(), DeviceOrientation::landscapeLeft);
  watch.start();
  watch.turned(DeviceOrientation::portraitUpsideDown);
  EXPECT_EQ(picture->current(), DeviceOrientation::portraitUpsideDown);
}

// A turn only asks the watch to look again: the picture shows what the screen shows.
TEST_F(OrientationWatchTest, FollowingTheScreenATurnOnlyMakesItLookAgain) {
  OrientationWatch watch(screen(), picture);
  watch.turned(DeviceOrientation::landscapeLeft);
  EXPECT_EQ(picture->current(), DeviceOrientation::portrait) << "before the start, nothing looks";
  watch.start();
  watch.turned(DeviceOrientation::landscapeLeft);
  std::this_thread::sleep_for(100ms); // the looks again, at once and 50 ms on, see portrait
  EXPECT_EQ(picture->current(), DeviceOrientation::portrait);
  runtime.screenClass.setOrientation(4);
  EXPECT_TRUE(test::eventually([&] { return picture->current() == DeviceOrientation::landscapeLeft; }));
  watch.stop();
}

TEST_F(OrientationWatchTest, NothingIsFollowedAfterStopNorByAStartAfterIt) {
  OrientationWatch watch(screen(), picture);
  watch.stop();
  watch.start();
  runtime.screenClass.setOrientation(3);
  watch.turned(DeviceOrientation::landscapeRight);
  std::this_thread::sleep_for(600ms); // past the first look and the looks again
  EXPECT_EQ(picture->current(), DeviceOrientation::portrait);
}

} // namespace
