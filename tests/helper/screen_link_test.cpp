/*
 * Checks how a link follows a simulator's screen, by firing the fake framebuffer's callbacks by
 * hand and reading back the surface and the damage counter. Starting a link attaches it and takes
 * the current surface. From then on damage and a new surface each raise the counter and then call
 * the reader, while a null surface does neither. The screen's going is told through a separate
 * callback and leaves the counter alone. Stopping detaches the link; a start that fails throws
 * HelperError and leaves nothing attached.
 */
#include "helper/screen_link.hpp"

#include "helper/helper_error.hpp"
#include "support/fake_simulator_library.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace vemra;
using test::FakeSimulator;
using test::FakeSurface;

namespace {

class ScreenLinkTest : public testing::Test {
protected:
  std::shared_ptr<ScreenLink> start() { return ScreenLink::start(*simulator, logger); }
  std::uint64_t damage(const ScreenLink& link) { return link.snapshot().damage; }

  std::shared_ptr<FakeSimulator> simulator = std::make_shared<FakeSimulator>("UDID-1");
  test::FakeLogger logger{false, false};
};

} // namespace

TEST_F(ScreenLinkTest, ReadsTheScreenAndTakesTheAttachedSurface) {
  struct Case {
    float reportedScale;
    double scale;
  };
  // A positive scale is passed on as reported, while 0 and -2 both become 1.0. 2.5 has an exact
  // float value, so comparing it for equality as a double holds.
  for (const Case c : {Case{3, 3.0}, Case{2.5f, 2.5}, Case{0, 1.0}, Case{-2, 1.0}}) {
    auto sim = std::make_shared<FakeSimulator>("UDID-2");
    sim->setScreenInfo(platform::ScreenInfo{1170, 2532, c.reportedScale});
    const auto link = ScreenLink::start(*sim, logger);
    EXPECT_EQ(link->pixelWidth(), 1170);
    EXPECT_EQ(link->pixelHeight(), 2532);
    EXPECT_EQ(link->scale(), c.scale) << "reported " << c.reportedScale;
    EXPECT_EQ(link->currentSurface(), sim->surface());
    // The surface taken on attaching is the starting point and not a change, so the counter begins
    // at 0.
    EXPECT_EQ(link->snapshot().damage, 0u);
    EXPECT_EQ(link->framebuffer(), sim->framebuffer());
    EXPECT_TRUE(sim->framebuffer()->attached());
    link->stop();
    EXPECT_FALSE(sim->framebuffer()->attached());
  }
}

TEST_F(ScreenLinkTest, EveryCallbackMovesTheCounterOnceAndAbsentSurfacesChangeNothing) {
  const auto link = start();
  auto& framebuffer = *simulator->framebuffer();
  const auto original = link->currentSurface();

  // The fire calls return whether a consumer was there to receive them. True here means that the
  // null did arrive and the link ignored it.
  ASSERT_TRUE(framebuffer.fireSurfaceChanged(nullptr));
  EXPECT_EQ(link->currentSurface(), original);
  EXPECT_EQ(damage(*link), 0u);

  for (int i = 0; i < 3; ++i) ASSERT_TRUE(framebuffer.fireDamaged());
  EXPECT_EQ(damage(*link), 3u);
  EXPECT_EQ(link->currentSurface(), original);

  const auto replacement = std::make_shared<FakeSurface>(1170, 2532, 99);
  ASSERT_TRUE(framebuffer.fireSurfaceChanged(replacement));
  // One snapshot holds both the surface and the counter: three damages and one replacement make 4.
  const auto sample = link->snapshot();
  EXPECT_EQ(sample.surface, replacement);
  EXPECT_EQ(sample.damage, 4u);
  // Detached: the last values stay.
  framebuffer.detach(*link->consumer());
  EXPECT_FALSE(framebuffer.fireDamaged());
  EXPECT_EQ(damage(*link), 4u);
  EXPECT_EQ(link->currentSurface(), replacement);
}

// The simulator may replace its surface the moment the consumer is attached,
// before the link is ready for callbacks. The old surface is no longer drawn
// into: a link that kept it would show a frozen screen.
TEST_F(ScreenLinkTest, ASurfaceReplacedRightAfterAttachingIsTaken) {
  auto& framebuffer = *simulator->framebuffer();
  const auto replacement = std::make_shared<FakeSurface>(1170, 2532, 5);
  // Has to be set before start(), because the hook runs while start() is attaching. The null comes
  // last to show that it does not undo the replacement.
  framebuffer.onAttach([&] {
    EXPECT_TRUE(framebuffer.fireDamaged());
    EXPECT_TRUE(framebuffer.fireSurfaceChanged(replacement));
    EXPECT_TRUE(framebuffer.fireSurfaceChanged(nullptr));
  });
  const auto link = start();
  EXPECT_EQ(link->currentSurface(), replacement);
  // Three callbacks during attaching leave the counter at 1; counting resumes one by one with the
  // damage fired below.
  EXPECT_EQ(damage(*link), 1u);
  ASSERT_TRUE(framebuffer.fireDamaged());
  EXPECT_EQ(damage(*link), 2u);
  EXPECT_EQ(link->currentSurface(), replacement);
}

TEST_F(ScreenLinkTest, CallbacksAfterTheLinkIsGoneDoNothingAndDoNotKeepItAlive) {
  std::weak_ptr<ScreenLink> weak;
  {
    // Only this pointer owns the link. If the framebuffer's callbacks held a strong reference,
    // weak would not expire at the end of the block.
    const auto link = start(); // never stopped, as an owner that forgot would leave it
    weak = link;
  }
  EXPECT_TRUE(weak.expired());
  // Dropping the link does not detach its consumer, so the callbacks below are still delivered,
  // and have to cope with a link that no longer exists.
  EXPECT_TRUE(simulator->framebuffer()->attached());
  EXPECT_TRUE(simulator->framebuffer()->fireDamaged());
  EXPECT_TRUE(simulator->framebuffer()->fireSurfaceChanged(std::make_shared<FakeSurface>(4, 4)));
  EXPECT_TRUE(weak.expired());
}

TEST_F(ScreenLinkTest, FailuresCarryTheirMessagesAndLeaveNothingAttached) {
  struct Case {
    const char* name;
    // A plain function pointer is enough, since the lambdas below capture nothing.
    void (*arrange)(FakeSimulator&);
    std::string message;
  };
  const Case cases[] = {
      {"no screen info", [](FakeSimulator& s) { s.setScreenInfo(std::nullopt); },
       "The simulator reports no screen to stream."},
      {"no framebuffer", [](FakeSimulator& s) { s.failFramebuffer("The display is not available."); },
       "Could not open the simulator's screen: The display is not available."},
      {"no surface yet", [](FakeSimulator& s) { s.framebuffer()->setSurface(nullptr); },
       "The simulator's screen has no surface yet. Wait for it to finish booting."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeSimulator sim("UDID-3");
    c.arrange(sim);
    try {
      ScreenLink::start(sim, logger);
      // Records the failure without leaving the test, so the check for a leftover attachment still
      // runs.
      ADD_FAILURE() << "opened";
    } catch (const HelperError& error) {
      EXPECT_EQ(error.description(), c.message);
    }
    EXPECT_FALSE(sim.framebuffer()->attached());
  }
}

TEST_F(ScreenLinkTest, AScreenWithoutSurfaceYetCanBeOpenedOnceItHasOne) {
  simulator->framebuffer()->setSurface(nullptr);
  EXPECT_THROW(start(), HelperError);
  // Puts back the simulator's own surface. The failed start must not have left anything that keeps
  // a second one from attaching.
  simulator->framebuffer()->setSurface(simulator->surface());
  const auto link = start();
  EXPECT_EQ(link->currentSurface(), simulator->surface());
  EXPECT_TRUE(simulator->framebuffer()->fireDamaged());
  EXPECT_EQ(damage(*link), 1u);
}

TEST_F(ScreenLinkTest, TellsItsReaderOfEveryChangeAfterRecordingIt) {
  const auto link = start();
  auto& framebuffer = *simulator->framebuffer();
  std::vector<std::uint64_t> seen; // the counter as each call found it
  // Reads the link from inside its own callback, so the link must not be holding a lock that
  // snapshot() needs when it calls.
  link->setOnChange([&] { seen.push_back(damage(*link)); });

  ASSERT_TRUE(framebuffer.fireDamaged());
  ASSERT_TRUE(framebuffer.fireSurfaceChanged(nullptr));
  ASSERT_TRUE(framebuffer.fireSurfaceChanged(std::make_shared<FakeSurface>(1170, 2532, 7)));
  ASSERT_TRUE(framebuffer.fireDamaged());
  // Four callbacks give three calls, as the null surface is not reported. Had the reader been
  // called before the change was recorded, the values would be 0, 1 and 2.
  EXPECT_EQ(seen, (std::vector<std::uint64_t>{1, 2, 3}));

  link->setOnChange(nullptr);
  ASSERT_TRUE(framebuffer.fireDamaged());
  EXPECT_EQ(seen.size(), 3u);
  // Without a reader the counter still moves, from 3 to 4.
  EXPECT_EQ(damage(*link), 4u);
}

// The screen's going is told once, whenever it came: before the link
// existed, before its reader asked, or while the reader listens.
TEST_F(ScreenLinkTest, TellsItsReaderOnceThatTheScreenWentAway) {
  enum class When { whileOpening, beforeAsking, whileListening };
  for (const When when : {When::whileOpening, When::beforeAsking, When::whileListening}) {
    SCOPED_TRACE(static_cast<int>(when));
    auto sim = std::make_shared<FakeSimulator>("UDID-3");
    auto& framebuffer = *sim->framebuffer();
    // Fires inside start(), before the caller has a link on which to set a callback.
    if (when == When::whileOpening) framebuffer.onAttach([&] { EXPECT_TRUE(framebuffer.fireScreenGone()); });
    const auto link = ScreenLink::start(*sim, logger);
    if (when == When::beforeAsking) {
      ASSERT_TRUE(framebuffer.fireScreenGone());
    }
    int told = 0;
    // In the first two cases the screen is already gone, so this call itself has to lead to the
    // telling; nothing is fired after it.
    link->setOnGone([&] { ++told; });
    if (when == When::whileListening) {
      ASSERT_TRUE(framebuffer.fireScreenGone());
    }
    EXPECT_EQ(told, 1);
    EXPECT_EQ(damage(*link), 0u) << "a screen that went is no change to show";
    link->stop();
  }
}
