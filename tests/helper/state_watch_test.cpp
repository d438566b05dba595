#include "helper/state_watch.hpp"

#include "support/fake_simulator_library.hpp"
#include "support/virtual_device_set.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

using namespace vemra;

namespace {

// Looks every two seconds, so each case takes a look or two.
TEST(StateWatch, ASimulatorThatIsNoLongerBootedIsGone) {
  const auto simulator = std::make_shared<test::FakeSimulator>("UDID-STATE");
  std::atomic<int> gone{0};
  StateWatch watch(simulator, std::nullopt, [&] { ++gone; });
  simulator->setState(platform::SimulatorState::shutdown);
  EXPECT_TRUE(test::eventually([&] { return gone.load() > 0; }));
  watch.stop();
}

} // namespace
