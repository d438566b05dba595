#include "surface_pixels.hpp"
#include "virtual_device_fixture.hpp"

#include "virtual-sim/shared_surface.hpp"

#include <mutex>
#include <vector>

namespace vemra::virtual_sim::testing {
namespace {

using Direction = HidEvent::Direction;

// A booted device with one attached, HID-connected client that records
// every framebuffer callback.
class DeviceScreenTest : public VirtualDeviceTest {
protected:
  void SetUp() override {
    VirtualDeviceTest::SetUp();
    device_ = boot();
    client_ = DeviceClient::connect(device_);
    surface_ = client_->attach({[this](std::shared_ptr<SharedSurface> surface) {
                                  std::lock_guard lock(mutex_);
                                  surfaces_.push_back(std::move(surface));
                                },
                                [this](std::uint32_t seed) {
                                  std::lock_guard lock(mutex_);
                                  damageSeeds_.push_back(seed);
                                }});
    ASSERT_NE(surface_, nullptr);
    client_->connectHid();
  }

  void TearDown() override {
    client_.reset();
    VirtualDeviceTest::TearDown();
  }

  bool damagedWith(std::uint32_t seed) {
    std::lock_guard lock(mutex_);
    return std::find(damageSeeds_.begin(), damageSeeds_.end(), seed) != damageSeeds_.end();
  }

  // The last surface the surface callback brought, once one came; null when none came.
  std::shared_ptr<SharedSurface> replacement() {
    std::shared_ptr<SharedSurface> replaced;
    eventually([&] {
      std::lock_guard lock(mutex_);
      if (!surfaces_.empty()) replaced = surfaces_.back();
      return replaced != nullptr;
    });
    return replaced;
  }

  // Whether the picture changed since `before` and the change was announced.
  // The device draws right after it acknowledges an event, so once a later
  // request is answered the drawing and its damage notice are through.
  bool redrawnSince(std::uint32_t before) {
    client_->textFieldContent();
    return surface_->seed() != before && damagedWith(surface_->seed());
  }

  DeviceRecord device_;
  std::unique_ptr<DeviceClient> client_;
  std::shared_ptr<SharedSurface> surface_;
  std::mutex mutex_;
  std::vector<std::shared_ptr<SharedSurface>> surfaces_;
  std::vector<std::uint32_t> damageSeeds_;
};

TEST_F(DeviceScreenTest, AttachYieldsTheCurrentPortraitSurfaceWithTheMarkerOnTop) {
  EXPECT_EQ(surface_->width(), 390u);
  EXPECT_EQ(surface_->height(), 844u);
  EXPECT_GE(surface_->bytesPerRow(), 390u * 4);
  EXPECT_TRUE(isMarkerRed(pixelAt(*surface_, 195, 2)));
  EXPECT_FALSE(isMarkerRed(pixelAt(*surface_, 195, 841)));
  // A second consumer sees the same picture.
  auto other = DeviceClient::connect(device_);
  const auto second = other->attach({});
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->seed(), surface_->seed());
  EXPECT_EQ(std::memcmp(second->lockForReading().pixels(), surface_->lockForReading().pixels(),
                        surface_->bytesPerRow() * 844),
            0);
}

TEST_F(DeviceScreenTest, ATouchMovesTheSeedFiresDamageAndDrawsAFingerMark) {
  // Points (scale 2): (50, 100) is pixel (100, 200).
  EXPECT_FALSE(isFingerGreen(pixelAt(*surface_, 100, 200)));
  std::uint32_t seed = surface_->seed();
  client_->sendHid(HidEvent::touch(Direction::down, 50, 100));
  ASSERT_TRUE(redrawnSince(seed));
  EXPECT_TRUE(isFingerGreen(pixelAt(*surface_, 100, 200)));

  seed = surface_->seed();
  client_->sendHid(HidEvent::touch(Direction::up, 50, 100));
  ASSERT_TRUE(redrawnSince(seed));
  EXPECT_FALSE(isFingerGreen(pixelAt(*surface_, 100, 200)));

  seed = surface_->seed();
  client_->sendHid(HidEvent::twoFingerTouch(Direction::down, 40, 300, 150, 350));
  ASSERT_TRUE(redrawnSince(seed));
  EXPECT_TRUE(isFingerGreen(pixelAt(*surface_, 80, 600)));
  EXPECT_TRUE(isFingerGreen(pixelAt(*surface_, 300, 700)));

  seed = surface_->seed();
  client_->sendHid(HidEvent::twoFingerTouch(Direction::up, 40, 300, 40, 300));
  ASSERT_TRUE(redrawnSince(seed));
  EXPECT_FALSE(isFingerGreen(pixelAt(*surface_, 80, 600)));
  EXPECT_FALSE(isFingerGreen(pixelAt(*surface_, 300, 700)));
}

TEST_F(DeviceScreenTest, AStillDeviceDoesNotRedraw) {
  const std::uint32_t seed = surface_->seed();
  client_->textFieldContent(); // a request that changes nothing
  client_->interfaceOrientation();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(surface_->seed(), seed);
  std::lock_guard lock(mutex_);
  EXPECT_TRUE(damageSeeds_.empty());
}

TEST_F(DeviceScreenTest, SurfaceReplacementFiresTheSurfaceCallbackWithANewDrawnSurface) {
  const auto before = surface_;
  const std::uint32_t oldSeed = surface_->seed();
  client_->replaceSurface();
  const auto replaced = replacement();
  ASSERT_NE(replaced, nullptr);
  EXPECT_EQ(replaced->generation(), before->generation() + 1);
  EXPECT_NE(replaced->seed(), oldSeed);
  EXPECT_EQ(replaced->width(), 390u);
  EXPECT_TRUE(isMarkerRed(pixelAt(*replaced, 195, 2)));
  // Later changes land on the new surface.
  const std::uint32_t seed = replaced->seed();
  client_->sendHid(HidEvent::touch(Direction::down, 50, 100));
  EXPECT_TRUE(eventually([&] { return replaced->seed() != seed && damagedWith(replaced->seed()); }));
  EXPECT_TRUE(isFingerGreen(pixelAt(*replaced, 100, 200)));
}

// A reader holds the picture on show. The next picture goes into the other
// one; the one after, which would go into the held picture, waits, while the
// device answers on and reports the orientation of the picture on show. Held
// on, the device moves to a new surface; the held picture stays whole.
TEST_F(DeviceScreenTest, AHeldPictureStaysWholeAndTheDeviceMovesOnWithoutIt) {
  const std::size_t size = surface_->bytesPerRow() * surface_->height();
  const auto held = surface_->lockForReading();
  const std::vector<std::uint8_t> before(held.pixels(), held.pixels() + size);

  std::uint32_t seed = surface_->seed();
  client_->sendHid(HidEvent::touch(Direction::down, 50, 100));
  ASSERT_TRUE(redrawnSince(seed));
  EXPECT_TRUE(isFingerGreen(pixelAt(*surface_, 100, 200)));

  seed = surface_->seed();
  client_->sendHid(HidEvent::deviceOrientation(3));
  EXPECT_EQ(client_->textFieldContent(), "");
  EXPECT_EQ(surface_->seed(), seed);
  // A new surface reaches this client before any answer sent after it.
  const auto orientation = client_->interfaceOrientation();
  const bool movedOn = [&] {
    std::lock_guard lock(mutex_);
    return !surfaces_.empty();
  }();
  EXPECT_EQ(orientation, movedOn ? 3u : 1u) << "the orientation of the picture on show";

  const auto replaced = replacement();
  ASSERT_NE(replaced, nullptr);
  EXPECT_EQ(replaced->generation(), surface_->generation() + 1);
  EXPECT_EQ(client_->interfaceOrientation(), 3u);
  EXPECT_TRUE(isMarkerRed(pixelAt(*replaced, 2, 422)));
  EXPECT_TRUE(isFingerGreen(pixelAt(*replaced, 100, 200)));
  EXPECT_EQ(surface_->seed(), seed);
  EXPECT_EQ(std::memcmp(held.pixels(), before.data(), size), 0);
}

TEST_F(DeviceScreenTest, ADeviceOrientationEventTurnsTheInterfaceAndItsMarker) {
  // Raw device orientation -> the interface orientation read back, and the
  // surface edge that the interface's top (the red marker) lies along.
  const struct {
    std::uint32_t raw;
    std::int64_t markerX, markerY; // a point on that edge
  } cases[] = {{3, 2, 422}, {2, 195, 841}, {4, 387, 422}, {1, 195, 2}};
  const std::pair<std::int64_t, std::int64_t> edges[] = {{195, 2}, {195, 841}, {2, 422}, {387, 422}};
  EXPECT_EQ(client_->interfaceOrientation(), 1u);
  for (const auto& c : cases) {
    const std::uint32_t seed = surface_->seed();
    client_->sendHid(HidEvent::deviceOrientation(c.raw));
    EXPECT_EQ(client_->interfaceOrientation(), c.raw);
    ASSERT_TRUE(redrawnSince(seed));
    for (const auto& [x, y] : edges) {
      EXPECT_EQ(isMarkerRed(pixelAt(*surface_, x, y)), x == c.markerX && y == c.markerY)
          << "orientation " << c.raw << " at " << x << "," << y;
    }
    const auto printed = runTool({"orientation", device_.udid});
    EXPECT_EQ(printed.out, std::to_string(c.raw) + "\n");
  }
}

TEST_F(DeviceScreenTest, PbcopyThenCommandVPutsTheTextInTheField) {
  const std::string text = "h\xC3\xA9llo, w\xC3\xB6rld \xF0\x9F\x99\x82";
  const auto copied = runTool({"pbcopy", device_.udid}, text);
  ASSERT_EQ(copied.status, 0) << copied.err;
  EXPECT_EQ(client_->pasteboard(), text);
  const std::uint32_t seed = surface_->seed();
  client_->sendHid(HidEvent::composite({HidEvent::key(Direction::down, 227), HidEvent::key(Direction::down, 25),
                                        HidEvent::key(Direction::up, 25), HidEvent::key(Direction::up, 227)}));
  EXPECT_EQ(client_->textFieldContent(), text);
  EXPECT_EQ(runTool({"text", device_.udid}).out, text);
  EXPECT_TRUE(redrawnSince(seed));
  // V without Command types a v.
  client_->sendHid(HidEvent::keyPress(25));
  EXPECT_EQ(client_->textFieldContent(), text + "v");
}

// Key strokes as the helper types them: Left Shift around shifted keys.
HidEvent strokes(const std::vector<std::pair<std::uint32_t, bool>>& keys) {
  std::vector<HidEvent> events;
  for (const auto& [usage, shift] : keys) {
    if (shift) events.push_back(HidEvent::key(Direction::down, 225));
    events.push_back(HidEvent::key(Direction::down, usage));
    events.push_back(HidEvent::key(Direction::up, usage));
    if (shift) events.push_back(HidEvent::key(Direction::up, 225));
  }
  return HidEvent::composite(std::move(events));
}

TEST_F(DeviceScreenTest, TheUsLayoutDecodesTypedKeys) {
  std::vector<std::pair<std::uint32_t, bool>> punctuation;
  for (std::uint32_t usage = 45; usage <= 56; ++usage) {
    punctuation.push_back({usage, false});
    punctuation.push_back({usage, true});
  }
  const struct {
    std::vector<std::pair<std::uint32_t, bool>> keys;
    std::string expected;
  } cases[] = {
      {{{11, true}, {12, false}, {30, true}}, "Hi!"},
      {{{4, false}, {29, false}, {4, true}, {29, true}}, "azAZ"},
      {{{30, false}, {38, false}, {39, false}, {31, true}, {39, true}}, "190@)"},
      {{{40, false}, {43, false}, {44, false}}, "\n\t "},
      {punctuation, "-_=+[{]}\\|;:'\"`~,<.>/?"},
      {{{4, false}, {5, false}, {42, false}, {6, false}}, "ac"},
      {{{4, false}, {42, false}, {42, false}}, ""},               // backspace on an empty field
      {{{41, false}, {79, false}, {58, false}, {50, false}}, ""}, // escape, an arrow, F1, non-US #
  };
  for (const auto& c : cases) {
    const std::string before = client_->textFieldContent();
    std::vector<HidEvent> clear(before.size(), HidEvent::keyPress(42));
    client_->sendHid(HidEvent::composite(std::move(clear)));
    ASSERT_EQ(client_->textFieldContent(), "");
    client_->sendHid(strokes(c.keys));
    EXPECT_EQ(client_->textFieldContent(), c.expected);
  }
  const std::string content = client_->textFieldContent();
  // Backspace removes a whole pasted character, not one byte of it.
  client_->setPasteboard("\xC3\xA9");
  client_->sendHid(HidEvent::composite({HidEvent::key(Direction::down, 227), HidEvent::keyPress(25),
                                        HidEvent::key(Direction::up, 227), HidEvent::keyPress(42)}));
  EXPECT_EQ(client_->textFieldContent(), content);
}

TEST_F(DeviceScreenTest, LockDarkensAndHomeComesBack) {
  const auto brightness = [&] {
    const auto p = pixelAt(*surface_, 10, 400);
    return p[0] + p[1] + p[2];
  };
  const int home = brightness();
  std::uint32_t seed = surface_->seed();
  client_->sendHid(HidEvent::buttonPress(HidEvent::Button::lock));
  ASSERT_TRUE(redrawnSince(seed));
  EXPECT_LT(brightness(), home / 3);
  EXPECT_TRUE(isMarkerRed(pixelAt(*surface_, 195, 2)));
  seed = surface_->seed();
  client_->sendHid(HidEvent::buttonPress(HidEvent::Button::home));
  ASSERT_TRUE(redrawnSince(seed));
  EXPECT_EQ(brightness(), home);
}

TEST_F(DeviceScreenTest, ADoubleHomeShowsTheSwitcherAndASingleHomeLeavesIt) {
  const auto centre = [&] { return pixelAt(*surface_, 195, 422); };
  const auto home = centre();
  std::uint32_t seed = surface_->seed();
  client_->sendHid(HidEvent::composite({HidEvent::buttonPress(HidEvent::Button::home), HidEvent::delay(0.15),
                                        HidEvent::buttonPress(HidEvent::Button::home)}));
  ASSERT_TRUE(redrawnSince(seed));
  EXPECT_NE(centre(), home); // a card covers the middle
  seed = surface_->seed();
  client_->sendHid(HidEvent::buttonPress(HidEvent::Button::home));
  ASSERT_TRUE(redrawnSince(seed));
  EXPECT_EQ(centre(), home);
}

TEST_F(DeviceScreenTest, DetachStopsTheCallbacks) {
  client_->detach();
  const std::size_t before = [&] {
    std::lock_guard lock(mutex_);
    return damageSeeds_.size();
  }();
  const std::uint32_t seed = surface_->seed();
  client_->sendHid(HidEvent::touch(Direction::down, 10, 10));
  EXPECT_TRUE(eventually([&] { return surface_->seed() != seed; }));
  client_->textFieldContent(); // anything sent before this answer has been handled
  std::lock_guard lock(mutex_);
  EXPECT_EQ(damageSeeds_.size(), before);
}

// What the one-shot commands' tests ask of the device: how many of its
// connections are attached or have HID open, live, and through the tool.
TEST_F(DeviceScreenTest, ClientsCountsAttachedConsumersAndOpenHidChannels) {
  const auto counts = [&] { return client_->clients(); };
  EXPECT_EQ(counts(), (nlohmann::json{{"consumers", 1}, {"hidConnections", 1}}));

  auto other = DeviceClient::connect(device_);
  other->connectHid();
  EXPECT_EQ(counts(), (nlohmann::json{{"consumers", 1}, {"hidConnections", 2}}));
  client_->detach();
  EXPECT_EQ(counts(), (nlohmann::json{{"consumers", 0}, {"hidConnections", 2}}));
  other.reset(); // a HID channel closes with its connection
  EXPECT_TRUE(eventually([&] { return counts() == nlohmann::json{{"consumers", 0}, {"hidConnections", 1}}; }));

  const auto tool = runTool({"clients", device_.udid});
  EXPECT_EQ(tool.status, 0) << tool.err;
  EXPECT_EQ(tool.out, "{\"consumers\":0,\"hidConnections\":1}\n");
}

} // namespace
} // namespace vemra::virtual_sim::testing
