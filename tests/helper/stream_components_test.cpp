#include "helper/stream_components.hpp"

#include "support/fake_simulator_library.hpp"
#include "support/fake_video_toolbox.hpp"
#include "support/log_lines.hpp"
#include "support/manual_clock.hpp"
#include "support/stderr_capture.hpp"
#include "support/virtual_device_set.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <fcntl.h>
#include <future>
#include <string>
#include <unistd.h>
#include <vector>

using namespace vemra;
using namespace std::chrono_literals;

namespace {

// A pump that has made its encoder and an input driver that has connected,
// over a fake simulator and a fake video platform, writing into /dev/null.
class StreamComponentsStop : public test::StderrCapture {
protected:
  void SetUp() override {
    test::StderrCapture::SetUp();
    simulator = library.addSimulator("UDID-1");
    components.link = ScreenLink::start(*simulator, logger);
    components.pump = FramePump::create(components.link, writer_, picture, 30, std::nullopt, video, clock);
    components.pump->start();
    components.pump->currentOrientation(); // its timer exists once this returns
    clock.advance(100ms);
    ASSERT_TRUE(video.waitIdle());
    ASSERT_EQ(video.sessions().size(), 1u);
    components.input = std::make_shared<InputDriver>(
        simulator,
        PointMapper(components.link->pixelWidth(), components.link->pixelHeight(), components.link->scale(), picture),
        NoticeSink(writer_), DeviceOrientation::portrait, [](DeviceOrientation) {}, library);
    ASSERT_TRUE(test::eventually([&] { return capturedSoFar().find("HID connected") != std::string::npos; }));
  }
  // The components and the writer write to the descriptor until they are gone.
  ~StreamComponentsStop() override {
    components = {};
    writer_.reset();
    close(nullFd_);
  }

  static auto farAway() { return std::chrono::steady_clock::now() + 1h; }
  bool encoderInvalidated() const { return video.sessions().front()->invalidated(); }
  int disconnects() const { return simulator->hid()->disconnectCount(); }
  std::vector<std::string> warnings() { return test::linesWith(captured(), " warn: "); }

  test::FakeSimulatorLibrary library;
  std::shared_ptr<test::FakeSimulator> simulator;
  test::FakeLogger logger{false, false};
  test::FakeVideoToolbox video;
  test::ManualClock clock;
  const std::shared_ptr<PictureOrientation> picture = std::make_shared<PictureOrientation>(DeviceOrientation::portrait);
  StreamComponents components;

private:
  const int nullFd_ = open("/dev/null", O_WRONLY | O_CLOEXEC);
  std::shared_ptr<OutputWriter> writer_ = std::make_shared<OutputWriter>(nullFd_);
};

} // namespace

TEST_F(StreamComponentsStop, StopsThePumpAndTheInputBeforeDetachingFromTheScreen) {
  std::atomic<bool> stoppedFirst{false};
  simulator->framebuffer()->onDetach([&] { stoppedFirst = encoderInvalidated() && disconnects() == 1; });
  EXPECT_TRUE(components.stop(farAway()));
  EXPECT_TRUE(stoppedFirst.load());
  EXPECT_EQ(simulator->framebuffer()->detachCount(), 1);
  EXPECT_FALSE(simulator->framebuffer()->attached());
  EXPECT_EQ(warnings(), std::vector<std::string>{});
}

TEST_F(StreamComponentsStop, SkipsTheComponentsNotMadeYet) {
  EXPECT_TRUE(StreamComponents{}.stop(farAway()));
  const StreamComponents linkOnly{.link = components.link};
  EXPECT_TRUE(linkOnly.stop(farAway()));
  EXPECT_EQ(simulator->framebuffer()->detachCount(), 1);
  EXPECT_FALSE(encoderInvalidated());
  EXPECT_EQ(disconnects(), 0);
  EXPECT_EQ(warnings(), std::vector<std::string>{});
}

// A simulator that stopped answering: the stop gives up on it at the deadline.
TEST_F(StreamComponentsStop, AStepThatHangsIsLeftBehindAtTheDeadline) {
  auto answer = std::make_shared<std::promise<void>>();
  simulator->framebuffer()->onDetach([hung = answer->get_future().share()] { hung.wait(); });
  // Long enough for the steps before it on a loaded machine.
  EXPECT_FALSE(components.stop(std::chrono::steady_clock::now() + 2s));
  EXPECT_TRUE(encoderInvalidated());
  EXPECT_EQ(disconnects(), 1);
  const std::string warning = "Detaching from the screen did not finish in time; ending without it.";
  EXPECT_EQ(warnings(), std::vector<std::string>{"[vemra-sim-helper] warn: " + warning + "\n"});

  answer->set_value(); // the step left behind still finishes
  EXPECT_TRUE(test::eventually([&] { return simulator->framebuffer()->detachCount() == 1; }));
}
