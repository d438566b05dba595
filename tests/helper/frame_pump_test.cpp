#include "helper/frame_pump.hpp"

#include "core/base64.hpp"
#include "core/h264_packing.hpp"
#include "core/stream_event.hpp"
#include "core/stream_geometry.hpp"
#include "support/fake_simulator_library.hpp"
#include "support/fake_video_toolbox.hpp"
#include "support/log_lines.hpp"
#include "support/manual_clock.hpp"
#include "support/scoped_environment.hpp"
#include "support/stderr_capture.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fcntl.h>
#include <future>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

using namespace vemra;
using namespace std::chrono_literals;

namespace {

// One message read back from the stream.
struct Message {
  StreamMessageType type{};
  Bytes payload;

  std::uint64_t timestampMicros() const {
    std::uint64_t value = 0;
    for (int i = 0; i < 8; ++i) value = value << 8 | payload.at(static_cast<std::size_t>(i));
    return value;
  }
  bool keyFrame() const { return payload.at(8) == 1; }
  std::string text() const { return {payload.begin(), payload.end()}; }
};

// The pump over a fake simulator and a fake video platform, writing through
// a real writer into a pipe; time moves only when the test says so. Every
// tick is followed by settle(): the encoder's output delivered, written and
// read back, so each tick's messages can be told apart.
class FramePumpTest : public test::StderrCapture {
protected:
  static constexpr auto startDelay = 40ms; // from construction to start

  FramePumpTest() {
    int fds[2];
    EXPECT_EQ(pipe2(fds, O_CLOEXEC), 0);
    readEnd_ = fds[0];
    writeEnd_ = fds[1];
    fcntl(writeEnd_, F_SETPIPE_SZ, 1 << 20);
    fcntl(readEnd_, F_SETFL, fcntl(readEnd_, F_GETFL) | O_NONBLOCK);
    writer = std::make_shared<OutputWriter>(writeEnd_);
    link = ScreenLink::start(simulator, logger);
  }

  ~FramePumpTest() override {
    if (pump) pump->stop();
    pump.reset();
    writer.reset();
    close(readEnd_);
    close(writeEnd_);
  }

  void make(std::int64_t fps = 30, std::optional<std::int64_t> maxSide = std::nullopt) {
    madeAt_ = clock.uptime();
    pump = FramePump::create(link, writer, picture, fps, maxSide, video, clock);
  }

  // Starts the pump and runs its first tick.
  void start() {
    clock.advance(startDelay);
    pump->start();
    pump->currentOrientation(); // the timer exists once this returns
    clock.advance(0ns);
    settle();
  }

  std::chrono::nanoseconds period() const { return clock.periods().back(); }

  // Runs ticks 1, 2, ... up to `last` (counted from the first tick, 0);
  // right after each tick in `changesAfter` the screen changes.
  void tickUntil(int last, const std::set<int>& changesAfter = {}) {
    while (tickCount_ < last) {
      tickOnly(changesAfter.contains(tickCount_));
      settle();
    }
  }

  // Runs the next tick and lets the pump deliver what it encoded, without
  // waiting for the writer.
  void tickOnly(bool changeFirst) {
    if (changeFirst) change();
    ++tickCount_;
    clock.advance(period());
    delivered();
  }

  // What the pump encoded so far is delivered, with the clock where it is.
  void delivered() {
    ASSERT_TRUE(video.waitIdle());
    pump->currentOrientation();
  }

  // The screen draws a new picture: its seed moves, then its report reaches the link.
  void change() {
    draw();
    report();
  }
  // The seed moves; the report is still on its way.
  void draw() { simulator.surface()->setSeed(simulator.surface()->seed() + 1); }
  // The link gets a damage report, and the pump takes it (at once, or for
  // its next tick) before the clock moves on.
  void report() {
    reportOnly();
    delivered();
  }
  // The same, without waiting for what the pump encodes (it may be held).
  void reportOnly() {
    ASSERT_TRUE(simulator.framebuffer()->fireDamaged());
    pump->currentOrientation();
  }

  // The timestamp of a frame sampled this long after the pump was made.
  static std::uint64_t timestamp(std::chrono::nanoseconds afterMade) {
    return static_cast<std::uint64_t>(afterMade / 1us);
  }
  std::chrono::nanoseconds sinceMade() const { return clock.uptime() - madeAt_; }
  // The timestamp of a frame sampled at tick k, when the ticks kept the
  // phase of the first.
  std::uint64_t timestampOfTick(int k) const { return timestamp(startDelay + k * period()); }

  void settle() {
    // A frame that comes out may let the pump take one more (a tick that
    // waited for the encoder): until none does.
    for (std::size_t before = submitted();; before = submitted()) {
      delivered();
      if (submitted() == before) break;
    }
    auto drained = std::async(std::launch::async, [this] { writer->drain(); });
    while (drained.wait_for(1ms) != std::future_status::ready) readAvailable();
    readAvailable();
  }

  // The frames handed to the encoders so far.
  std::size_t submitted() const {
    std::size_t count = 0;
    for (const auto& session : video.sessions()) count += session->submissions().size();
    return count;
  }

  // The messages written since the last call.
  std::vector<Message> take() { return std::exchange(messages_, {}); }

  // The timestamps of the frames written (h264 messages only), in order.
  static std::vector<std::uint64_t> frameTimestamps(const std::vector<Message>& messages) {
    std::vector<std::uint64_t> timestamps;
    for (const auto& message : messages) {
      if (message.type == StreamMessageType::h264) timestamps.push_back(message.timestampMicros());
    }
    return timestamps;
  }

  // `n` periods of the ticks.
  std::chrono::nanoseconds periods(double n) const {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(period() * n);
  }

  // How many of `frames` fall in each of the `count` periods from `from`.
  std::vector<int> framesInEachPeriod(const std::vector<std::uint64_t>& frames, std::chrono::nanoseconds from,
                                      std::size_t count) const {
    std::vector<int> framesInPeriod(count, 0);
    for (const std::uint64_t frame : frames) {
      for (std::size_t k = 0; k < count; ++k) {
        if (timestamp(from + k * period()) <= frame && frame < timestamp(from + (k + 1) * period())) {
          ++framesInPeriod[k];
        }
      }
    }
    return framesInPeriod;
  }

  // The timestamp of the newest of the drawings `drawnAt` when `frame` was taken.
  static std::uint64_t shownIn(std::uint64_t frame, const std::vector<std::chrono::nanoseconds>& drawnAt) {
    std::uint64_t shown = 0;
    for (const auto at : drawnAt) {
      if (timestamp(at) <= frame) shown = timestamp(at);
    }
    return shown;
  }

  // The ticks whose frames were written, in order.
  std::vector<int> frameTicks(const std::vector<Message>& messages) const {
    std::vector<int> ticks;
    for (const std::uint64_t timestamp : frameTimestamps(messages)) {
      int k = 0;
      while (timestampOfTick(k) < timestamp) ++k;
      EXPECT_EQ(timestampOfTick(k), timestamp);
      ticks.push_back(k);
    }
    return ticks;
  }

  std::shared_ptr<test::FakeCompressionSession> session(std::size_t index) const {
    const auto sessions = video.sessions();
    return index < sessions.size() ? sessions[index] : nullptr;
  }

  test::FakeSimulator simulator{"UDID-PUMP"};
  test::FakeLogger logger{false, false};
  test::FakeVideoToolbox video;
  test::ManualClock clock;
  test::ScopedEnvironment environment; // the debug switch, as each test sets it
  std::shared_ptr<ScreenLink> link;
  std::shared_ptr<OutputWriter> writer;
  const std::shared_ptr<PictureOrientation> picture = std::make_shared<PictureOrientation>(DeviceOrientation::portrait);
  std::shared_ptr<FramePump> pump;

private:
  void readAvailable() {
    std::uint8_t buffer[65536];
    ssize_t n;
    while ((n = read(readEnd_, buffer, sizeof buffer)) > 0) unread_.insert(unread_.end(), buffer, buffer + n);
    while (unread_.size() >= Framing::headerSize) {
      const std::size_t length =
          std::size_t{unread_[1]} << 24 | std::size_t{unread_[2]} << 16 | std::size_t{unread_[3]} << 8 | unread_[4];
      if (unread_.size() < Framing::headerSize + length) break;
      messages_.push_back({static_cast<StreamMessageType>(unread_[0]),
                           Bytes(unread_.begin() + Framing::headerSize,
                                 unread_.begin() + static_cast<std::ptrdiff_t>(Framing::headerSize + length))});
      unread_.erase(unread_.begin(), unread_.begin() + static_cast<std::ptrdiff_t>(Framing::headerSize + length));
    }
  }

  int readEnd_ = -1;
  int writeEnd_ = -1;
  Bytes unread_;
  std::vector<Message> messages_;
  int tickCount_ = 0;
  Uptime madeAt_{0};
};

using test::logLine;
using test::occurrences;

std::vector<int> range(int first, int last) {
  std::vector<int> values;
  for (int k = first; k <= last; ++k) values.push_back(k);
  return values;
}

std::set<int> rangeSet(int first, int last) {
  const auto values = range(first, last);
  return {values.begin(), values.end()};
}

StreamConfig expectedPortraitConfig() {
  return {*H264Packing::codecString(test::FakeCompressionSession::sps),
          Base64::encode(*H264Packing::avcC(test::FakeCompressionSession::sps, test::FakeCompressionSession::pps)),
          1170,
          2532,
          390,
          844,
          "portrait"};
}

} // namespace

struct StillnessCase {
  const char* name;
  std::int64_t fps;
  std::set<int> changesAfter;
  int lastTick;
  std::vector<int> frames;
  friend void PrintTo(const StillnessCase& c, std::ostream* os) { *os << c.name; }
};

class FramePumpStillness : public FramePumpTest, public testing::WithParamInterface<StillnessCase> {};

// At 30 fps a tick comes every 33 333 333 ns; refinement needs more than
// 250 ms of stillness (8 ticks), a keep-alive more than 1 s since the last
// encode (31 ticks, as 30 make 999 999 990 ns). At 4 fps, exactly 250 ms and
// exactly 1 s are not enough. A change right after the tick that encoded
// waits for the next tick; one after a quiet tick is sampled at once.
TEST_P(FramePumpStillness, EncodesChangesOneRefinementAndKeepAlivesUntilChangeDetectionIsProven) {
  const StillnessCase& c = GetParam();
  make(c.fps);
  start();
  tickUntil(c.lastTick, c.changesAfter);
  const auto messages = take();
  ASSERT_GE(messages.size(), 2u);
  EXPECT_EQ(messages[0].type, StreamMessageType::config);
  EXPECT_EQ(StreamConfig::fromJson(messages[0].text()), expectedPortraitConfig());
  EXPECT_EQ(frameTicks(messages), c.frames);
  for (std::size_t i = 1; i < messages.size(); ++i) {
    EXPECT_EQ(messages[i].type, StreamMessageType::h264) << "one config only";
    EXPECT_EQ(messages[i].keyFrame(), i == 1) << "message " << i;
  }
  EXPECT_EQ(session(0)->submissions().size(), c.frames.size());
  EXPECT_EQ(video.sessions().size(), 1u);
  const std::string log = captured();
  EXPECT_EQ(log, logLine("info", "Encoding 1170x2532 at up to " + std::to_string(c.fps) + " fps (portrait).") +
                     logLine("info", "First frame after 40 ms."));
}

std::vector<int> everyTickThenRefined() {
  auto frames = range(0, 29);
  frames.push_back(37); // the last change was sampled at tick 29
  return frames;
}

INSTANTIATE_TEST_SUITE_P(Screens, FramePumpStillness,
                         testing::Values(StillnessCase{"stillScreen", 30, {}, 101, {0, 8, 39, 70, 101}},
                                         StillnessCase{"stillScreenAtQuarterSecondTicks", 4, {}, 12, {0, 2, 7, 12}},
                                         StillnessCase{"oneChange", 30, {2}, 150, {0, 2, 10}},
                                         StillnessCase{"changingEveryTickThenStill", 30, rangeSet(0, 28), 150,
                                                       everyTickThenRefined()}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FramePumpTest, QuietThenAChangeIsSampledAtOnceAndTheTicksGoOnFromThere) {
  make();
  start();
  tickUntil(20, {0}); // proven (tick 1) and refined (tick 9): quiet
  take();
  const auto third = period() / 3;
  clock.advance(third);
  const auto changedAt = sinceMade();
  change();
  settle();
  EXPECT_EQ(frameTimestamps(take()), std::vector<std::uint64_t>{timestamp(changedAt)});

  // A change sooner than a period after that waits for the timer, whose
  // ticks now count from the change: none where tick 21 would have been.
  change();
  clock.advance(2 * third);
  settle();
  EXPECT_TRUE(take().empty());
  clock.advance(period() - 2 * third);
  settle();
  EXPECT_EQ(frameTimestamps(take()), std::vector<std::uint64_t>{timestamp(changedAt + period())});
}

// A picture taken while the encoder still works on the last one would wait
// behind it: the tick skips, and the picture is taken when the frame is out.
TEST_F(FramePumpTest, ATickThatFindsAFrameInTheEncoderTakesThePictureWhenTheFrameComesOut) {
  make();
  start();
  tickUntil(20, {0}); // proven and refined: quiet
  take();
  session(0)->holdOutput(true);
  clock.advance(period() / 3);
  const auto heldAt = sinceMade();
  draw();
  reportOnly(); // taken at once, and held in the encoder
  draw();
  reportOnly(); // for the next tick
  const auto submitted = session(0)->submissions().size();
  clock.advance(period());
  pump->currentOrientation();
  EXPECT_EQ(session(0)->submissions().size(), submitted);

  clock.advance(period() / 2);
  const auto freedAt = sinceMade();
  session(0)->holdOutput(false);
  delivered(); // the held frame out, the next taken
  settle();
  EXPECT_EQ(frameTimestamps(take()), (std::vector<std::uint64_t>{timestamp(heldAt), timestamp(freedAt)}));
}

// A report that comes a period or more after the last frame is taken at
// once, even while a tick runs late, and the ticks go on from there: a
// steady animation is taken as it draws, not up to a period later.
TEST_F(FramePumpTest, AReportAPeriodAfterTheLastFrameIsTakenAtOnceEvenWhileATickRunsLate) {
  make();
  start();
  tickUntil(20, rangeSet(0, 20));
  take();
  clock.delayTicks(period() + period() / 4);
  change(); // more than a period after the last frame: at once, and the late tick 21 is not run
  const auto reportedAt = sinceMade();
  change(); // within a period of that frame: waits for the tick a period after it
  clock.advance(period());
  settle();
  EXPECT_EQ(frameTimestamps(take()),
            (std::vector<std::uint64_t>{timestamp(reportedAt), timestamp(reportedAt + period())}));
}

struct PhaseCase {
  const char* name;
  double gap;             // between drawings, in periods
  double lag;             // of the first drawing after the frame before it, in periods
  int framesOnTheTicks;   // then
  double movedTo;         // 0, or the drawing, in periods, that the ticks then follow
  int framesAfterTheMove; // then
  friend void PrintTo(const PhaseCase& c, std::ostream* os) { *os << c.name; }
};

class FramePumpPhase : public FramePumpTest, public testing::WithParamInterface<PhaseCase> {};

// A screen that draws steadily for six periods, each drawing reported a
// millisecond after it. Once two gaps agree, a tick that finds the newest
// drawing more than a quarter of a period old, the next one due before the
// tick after, takes nothing: that drawing's report takes it and the ticks
// follow, each taking a drawing as it comes (its report then owed to a frame
// already sent). A drawing that would wait less for its tick is not let go.
TEST_P(FramePumpPhase, ATickWaitsForTheNextDrawingWhenTheNewestIsStaleAndTheTicksFollowTheDrawings) {
  const PhaseCase& c = GetParam();
  make();
  start();
  tickUntil(20, {0}); // proven and refined: quiet
  take();
  const auto reportLag = 1ms;
  clock.advance(period() / 3);
  const auto firstAt = sinceMade();
  change(); // after a quiet tick: at once
  clock.advance(periods(c.lag));
  for (long drawing = 0; drawing < std::lround(6 / c.gap); ++drawing) {
    draw();
    clock.advance(reportLag);
    report();
    clock.advance(periods(c.gap) - reportLag);
  }
  settle();
  std::vector<std::uint64_t> expected;
  for (int k = 0; k < c.framesOnTheTicks; ++k) expected.push_back(timestamp(firstAt + k * period()));
  for (int k = 0; k < c.framesAfterTheMove; ++k) {
    expected.push_back(timestamp(firstAt + periods(c.movedTo) + reportLag + k * period()));
  }
  EXPECT_EQ(frameTimestamps(take()), expected);
}

INSTANTIATE_TEST_SUITE_P(Screens, FramePumpPhase,
                         testing::Values(PhaseCase{"drawingJustAfterEachTick", 1, 0.03, 3, 3.03, 3},
                                         PhaseCase{"drawingHalfwayBetweenTicks", 1, 0.5, 3, 3.5, 3},
                                         PhaseCase{"drawingJustBeforeEachTick", 1, 0.9, 7, 0, 0},
                                         PhaseCase{"drawingTwiceATick", 0.5, 0.1, 2, 2.1, 4}),
                         [](const auto& info) { return std::string(info.param.name); });

struct SteadyRateCase {
  const char* name;
  double gap; // between drawings, in periods
  friend void PrintTo(const SteadyRateCase& c, std::ostream* os) { *os << c.name; }
};

class FramePumpSteadyRate : public FramePumpTest, public testing::WithParamInterface<SteadyRateCase> {};

// A screen that draws steadily, as fast as the ticks or faster, for twelve
// periods from a change on a quiet screen (taken at once; the ticks count
// from it), each drawing reported a millisecond after it. Every period holds
// a drawing, so every period gets one frame, no more: a tick that waits for
// a fresher drawing never costs its period the frame. Once two gaps agree, a
// frame shows a drawing at most a quarter of a period and the report's lag old.
TEST_P(FramePumpSteadyRate, EveryPeriodWhereTheScreenDrewHasOneFreshFrame) {
  const double gap = GetParam().gap;
  make();
  start();
  tickUntil(20, {0}); // proven and refined: quiet
  take();
  const auto reportLag = 1ms;
  constexpr int span = 12; // periods
  clock.advance(period() / 3);
  const auto firstAt = sinceMade();
  change(); // after a quiet tick: at once
  std::vector<std::chrono::nanoseconds> drawnAt{firstAt};
  for (int drawing = 1; periods(drawing * gap) < span * period(); ++drawing) {
    clock.advance(firstAt + periods(drawing * gap) - sinceMade());
    delivered();
    draw();
    drawnAt.push_back(sinceMade());
    clock.advance(reportLag);
    report();
  }
  clock.advance(firstAt + span * period() - sinceMade());
  settle();

  const auto frames = frameTimestamps(take());
  EXPECT_EQ(framesInEachPeriod(frames, firstAt, static_cast<std::size_t>(span)), std::vector<int>(span, 1)) << testing::PrintToString(frames);
  for (const std::uint64_t frame : frames) {
    if (frame < timestamp(drawnAt[3])) continue;
    // A microsecond more for the rounding of the two timestamps.
    EXPECT_LE(frame - shownIn(frame, drawnAt), timestamp(period() / 4 + reportLag) + 1) << "the frame at " << frame;
  }
}

// From a 60 Hz screen, frame rates of 60, 54, 48, 45, 42, 36, 30 and 24.
INSTANTIATE_TEST_SUITE_P(Screens, FramePumpSteadyRate,
                         testing::Values(SteadyRateCase{"asFastAsTheTicks", 1}, SteadyRateCase{"gapOf0_9", 0.9},
                                         SteadyRateCase{"gapOf0_8", 0.8}, SteadyRateCase{"gapOf0_75", 0.75},
                                         SteadyRateCase{"gapOf0_7", 0.7}, SteadyRateCase{"gapOf0_6", 0.6},
                                         SteadyRateCase{"twiceATick", 0.5}, SteadyRateCase{"gapOf0_4", 0.4}),
                         [](const auto& info) { return std::string(info.param.name); });

struct LockCase {
  const char* name;
  std::int64_t fps;
  double gap;                 // between drawings, in periods: the period a whole number of them
  double before;              // a drawing comes this long before each tick, in periods
  bool oneReportLate = false; // the report of a drawing half a second in comes 5 ms late
  friend void PrintTo(const LockCase& c, std::ostream* os) { *os << c.name; }
};

class FramePumpLock : public FramePumpTest, public testing::WithParamInterface<LockCase> {};

// A screen that draws a whole number of times a period, each drawing a
// little before a tick and reported a millisecond after it, keeps that phase
// for as long as it draws: left there, every frame would show a drawing that
// old. Once the phase has held for a quarter of a second, each frame shows
// its drawing as soon as it is reported, and still every period has one
// frame. A report late by a few milliseconds does not bring the old phase
// back.
TEST_P(FramePumpLock, FramesFollowASteadyScreenThatDrawsJustBeforeTheTicks) {
  const LockCase& c = GetParam();
  make(c.fps);
  start();
  tickUntil(40, {0}); // proven and refined: quiet
  take();
  const auto reportLag = 1ms;
  const auto lockedAfter = 400ms, span = 800ms;
  clock.advance(period() / 3);
  const auto firstAt = sinceMade();
  change(); // after a quiet tick: at once, and the ticks count from it
  const auto lateReportAt = 500ms;
  std::vector<std::chrono::nanoseconds> drawnAt{firstAt};
  std::optional<std::chrono::nanoseconds> lateDrawingAt;
  for (int drawing = 0; periods(1 - c.before + drawing * c.gap) < span; ++drawing) {
    clock.advance(firstAt + periods(1 - c.before + drawing * c.gap) - sinceMade());
    delivered();
    draw();
    drawnAt.push_back(sinceMade());
    const bool late = c.oneReportLate && !lateDrawingAt && sinceMade() - firstAt >= lateReportAt;
    if (late) lateDrawingAt = sinceMade();
    clock.advance(reportLag + (late ? 5ms : 0ms));
    report();
  }
  clock.advance(firstAt + span - sinceMade());
  settle();

  const auto frames = frameTimestamps(take());
  const auto spanPeriods = static_cast<std::size_t>(span / period());
  EXPECT_EQ(framesInEachPeriod(frames, firstAt, spanPeriods), std::vector<int>(spanPeriods, 1))
      << testing::PrintToString(frames);
  for (const std::uint64_t frame : frames) {
    if (frame < timestamp(firstAt + lockedAfter)) continue;
    // Until two gaps between reports agree again.
    if (lateDrawingAt && timestamp(*lateDrawingAt) <= frame && frame < timestamp(*lateDrawingAt + 3 * period())) {
      continue;
    }
    EXPECT_LE(frame - shownIn(frame, drawnAt), timestamp(reportLag + 1ms)) << "the frame at " << frame;
  }
}

// A screen as fast as the ticks (at 30 and 60 fps), and two, three and four
// times as fast: on a 60 Hz screen, 60, 30, 20 and 15 fps. At four times no
// drawing is ever a quarter of a period old.
INSTANTIATE_TEST_SUITE_P(Screens, FramePumpLock,
                         testing::Values(LockCase{"asFastAsTheTicksAFifthBefore", 30, 1, 0.2},
                                         LockCase{"asFastAsTheTicksATenthBefore", 30, 1, 0.1},
                                         LockCase{"asFastAsTheTicksAt60Fps", 60, 1, 0.2},
                                         LockCase{"twiceATickAFifthBefore", 30, 0.5, 0.2},
                                         LockCase{"twiceATickATenthBefore", 30, 0.5, 0.1},
                                         LockCase{"threeTimesATick", 30, 1.0 / 3, 0.2},
                                         LockCase{"fourTimesATick", 15, 0.25, 0.15},
                                         LockCase{"twiceATickOneReportLate", 30, 0.5, 0.2, true}),
                         [](const auto& info) { return std::string(info.param.name); });

struct SamePictureCase {
  const char* name;
  std::set<int> changesAfter;
  int samePictureTick; // the refinement or keep-alive
  bool stillEncoding;  // that frame, when the change is reported
  friend void PrintTo(const SamePictureCase& c, std::ostream* os) { *os << c.name; }
};

class FramePumpAfterSamePicture : public FramePumpTest, public testing::WithParamInterface<SamePictureCase> {};

// The still picture sent again holds no change back: a change reported a
// third of a period after it is taken at once, or, while the encoder still
// works on that frame, as soon as the frame comes out.
TEST_P(FramePumpAfterSamePicture, AChangeRightAfterTheSamePictureSentAgainIsTakenAtOnce) {
  const SamePictureCase& c = GetParam();
  make();
  start();
  tickUntil(c.samePictureTick - 1, c.changesAfter);
  take();
  session(0)->holdOutput(c.stillEncoding);
  clock.advance(period());
  pump->currentOrientation();
  const auto samePictureAt = sinceMade();
  clock.advance(period() / 3);
  auto takenAt = sinceMade();
  draw();
  reportOnly();
  if (c.stillEncoding) {
    clock.advance(period() / 3);
    takenAt = sinceMade();
    session(0)->holdOutput(false);
  }
  settle();
  EXPECT_EQ(frameTimestamps(take()), (std::vector<std::uint64_t>{timestamp(samePictureAt), timestamp(takenAt)}));
}

// A change after tick 0 is taken at tick 1 and refined at tick 9; a screen
// that never changed sends its picture again at tick 39.
INSTANTIATE_TEST_SUITE_P(Screens, FramePumpAfterSamePicture,
                         testing::Values(SamePictureCase{"refinement", {0}, 9, false},
                                         SamePictureCase{"refinementStillInTheEncoder", {0}, 9, true},
                                         SamePictureCase{"keepAlive", {}, 39, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FramePumpTest, ADrawingSampledBeforeItsReportCameIsEncodedOnce) {
  make();
  start();
  tickUntil(20, {0});
  take();
  // The report comes before the next tick.
  draw();
  tickUntil(21);
  report();
  tickUntil(22);
  // The report comes more than a period after the frame.
  draw();
  tickUntil(23);
  tickUntil(24);
  clock.advance(period() / 2);
  report(); // sampled at once, and no change
  settle();
  EXPECT_EQ(frameTicks(take()), (std::vector<int>{21, 23}));
  // The refinement still comes at the first tick more than a quarter of a
  // second after the drawing was taken (at tick 23), on the ticks that
  // count from the report.
  clock.advance(300ms);
  settle();
  const auto refinedAt = startDelay + 24 * period() + period() / 2 + 7 * period();
  EXPECT_EQ(frameTimestamps(take()), std::vector<std::uint64_t>{timestamp(refinedAt)});
  EXPECT_EQ(session(0)->submissions().size(), 6u); // ticks 0, 1 and 9 before
}

struct BurstCase {
  const char* name;
  bool encoderFails;
  friend void PrintTo(const BurstCase& c, std::ostream* os) { *os << c.name; }
};

class FramePumpBurst : public FramePumpTest, public testing::WithParamInterface<BurstCase> {};

// Changes every 7 ms for two seconds: the first is sampled at once, every
// later one waits for the next tick, so frames come exactly a period apart,
// as do the attempts of an encoder that cannot start.
TEST_P(FramePumpBurst, ChangesFasterThanFpsStillGiveAtMostFpsFramesASecond) {
  make();
  start();
  tickUntil(20, {0});
  if (GetParam().encoderFails) {
    video.fail("createCompressionSession", platform::videoStatus::couldNotFindVideoEncoder);
    picture->set(DeviceOrientation::landscapeLeft); // the next frame needs a new encoder
  }
  take();
  clock.advance(period() / 2);
  const auto firstAt = sinceMade();
  for (auto elapsed = 0ms; elapsed < 2s; elapsed += 7ms) {
    change();
    clock.advance(7ms);
    delivered();
  }
  settle();
  std::vector<std::uint64_t> expected;
  for (int k = 0; k <= 60; ++k) expected.push_back(timestamp(firstAt + k * period()));
  const auto messages = take();
  if (GetParam().encoderFails) {
    // An attempt, with its error and notice, wherever a frame would have been.
    EXPECT_EQ(messages.size(), expected.size());
    for (const auto& message : messages) EXPECT_EQ(message.type, StreamMessageType::event);
    EXPECT_EQ(occurrences(captured(), "Could not start the H.264 encoder"), expected.size());
  } else {
    EXPECT_EQ(frameTimestamps(messages), expected);
  }
}

INSTANTIATE_TEST_SUITE_P(Encoders, FramePumpBurst,
                         testing::Values(BurstCase{"working", false}, BurstCase{"failing", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FramePumpTest, ClampsTheRateTo1To120TicksPerSecond) {
  struct Case {
    std::int64_t given;
    std::int64_t fps;
    std::chrono::nanoseconds period;
  };
  for (const Case c : {Case{0, 1, 1s}, Case{-5, 1, 1s}, Case{1, 1, 1s}, Case{30, 30, 33'333'333ns},
                       Case{120, 120, 8'333'333ns}, Case{500, 120, 8'333'333ns}}) {
    make(c.given);
    EXPECT_EQ(pump->fps(), c.fps) << c.given;
    start();
    EXPECT_EQ(period(), c.period) << c.given;
    pump->stop();
    EXPECT_EQ(clock.runningTimers(), 0u);
  }
  const std::string log = captured();
  const auto encoding = [](const std::string& fps) {
    return logLine("info", "Encoding 1170x2532 at up to " + fps + " fps (portrait).");
  };
  EXPECT_EQ(occurrences(log, encoding("1")), 3u);
  EXPECT_EQ(occurrences(log, encoding("30")), 1u);
  EXPECT_EQ(occurrences(log, encoding("120")), 2u);
}

TEST_F(FramePumpTest, RequestedKeyFrameComesAtTheNextTickWithTheSameConfigThenARefinement) {
  make();
  start();
  tickUntil(20);
  const auto first = take();
  ASSERT_FALSE(first.empty());
  pump->requestKeyFrame();
  tickUntil(40);
  const auto messages = take();
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_EQ(messages[0].type, StreamMessageType::config);
  EXPECT_EQ(messages[0].payload, first[0].payload); // identical, sent again on request
  EXPECT_EQ(frameTicks(messages), (std::vector<int>{21, 29}));
  EXPECT_TRUE(messages[1].keyFrame());
  EXPECT_FALSE(messages[2].keyFrame());
}

TEST_F(FramePumpTest, SettingTheSameOrientationChangesNothing) {
  make();
  start();
  tickUntil(20, {0}); // proven, refined: the screen is quiet
  take();
  picture->set(DeviceOrientation::portrait);
  tickUntil(80);
  EXPECT_TRUE(take().empty());
  EXPECT_EQ(video.sessions().size(), 1u);
  EXPECT_FALSE(session(0)->invalidated());
  EXPECT_EQ(pump->currentOrientation(), DeviceOrientation::portrait);
}

TEST_F(FramePumpTest, TurningToLandscapeEncodesTheTurnedPictureThroughANewEncoder) {
  make();
  start();
  tickUntil(20, {0});
  take();
  picture->set(DeviceOrientation::landscapeLeft);
  EXPECT_EQ(pump->currentOrientation(), DeviceOrientation::landscapeLeft);
  tickUntil(21);

  ASSERT_EQ(video.sessions().size(), 2u);
  EXPECT_TRUE(session(0)->invalidated());
  EXPECT_EQ(session(1)->width(), 2532);
  EXPECT_EQ(session(1)->height(), 1170);
  EXPECT_EQ(video.rotations(), std::vector<std::string>{std::string(platform::rotation::counterClockwise90)});
  const auto messages = take();
  ASSERT_EQ(messages.size(), 2u);
  ASSERT_EQ(messages[0].type, StreamMessageType::config);
  const auto config = StreamConfig::fromJson(messages[0].text());
  ASSERT_TRUE(config);
  EXPECT_EQ(config->width, 2532);
  EXPECT_EQ(config->height, 1170);
  EXPECT_EQ(config->pointWidth, 844);
  EXPECT_EQ(config->pointHeight, 390);
  EXPECT_EQ(config->orientation, "landscape-left");
  EXPECT_EQ(frameTicks(messages), std::vector<int>{21});
  EXPECT_TRUE(messages[1].keyFrame());
  EXPECT_EQ(occurrences(captured(), logLine("info", "Encoding 2532x1170 at up to 30 fps (landscape-left).")), 1u);
}

TEST_F(FramePumpTest, MaxSideBoundsTheEncodedSizeButNotThePointSize) {
  make(30, 1280);
  start();
  const auto size = StreamGeometry::outputSize(1170, 2532, 1280);
  ASSERT_EQ(video.sessions().size(), 1u);
  EXPECT_EQ(session(0)->width(), size.width);
  EXPECT_EQ(session(0)->height(), size.height);
  const auto messages = take();
  ASSERT_FALSE(messages.empty());
  const auto config = StreamConfig::fromJson(messages[0].text());
  ASSERT_TRUE(config);
  EXPECT_EQ(config->width, size.width);
  EXPECT_EQ(config->height, size.height);
  EXPECT_EQ(config->pointWidth, 390);
  EXPECT_EQ(config->pointHeight, 844);
}

TEST_F(FramePumpTest, RefusedFramesAndADroppingWriterForceTheNextFrameToBeAKeyFrame) {
  make();
  start();
  tickUntil(1, {0});
  take();

  // A message nobody reads yet keeps the writer over its limit.
  const Bytes backlog(static_cast<std::size_t>(OutputWriter::pendingLimit) + 1024, 0x5A);
  ASSERT_TRUE(writer->send(StreamMessageType::event, backlog, false));
  tickOnly(true); // tick 2: a non-key frame, refused
  EXPECT_TRUE(writer->dropping());
  tickOnly(true); // tick 3: forced to be a key frame, which gets through
  EXPECT_FALSE(writer->dropping());
  settle();

  // Another sender's refusal puts the writer in its dropping state: the
  // pump's next frame is a key frame too.
  EXPECT_FALSE(writer->send(StreamMessageType::h264, backlog, true));
  tickUntil(4, {3});

  const auto submissions = session(0)->submissions();
  ASSERT_EQ(submissions.size(), 5u); // ticks 0 to 4
  EXPECT_EQ(
      std::vector<bool>({submissions[2].forceKeyFrame, submissions[3].forceKeyFrame, submissions[4].forceKeyFrame}),
      std::vector<bool>({false, true, true}));
  const auto messages = take();
  ASSERT_EQ(messages.size(), 3u); // no config: unchanged and not asked for
  EXPECT_EQ(messages[0].type, StreamMessageType::event);
  EXPECT_EQ(messages[0].payload, backlog);
  EXPECT_EQ(frameTicks(messages), (std::vector<int>{3, 4}));
  EXPECT_TRUE(messages[1].keyFrame());
  EXPECT_TRUE(messages[2].keyFrame());
  EXPECT_FALSE(writer->dropping());
}

// A reader that stalls during an animation gets none of its frames, nor the
// key frames forced after them, nor the refinement once the screen stands
// still. Each refusal takes the picture again a quarter of a second later, so
// once the reader catches up a key frame still comes, though nothing moves.
TEST_F(FramePumpTest, FramesRefusedUntilTheScreenStandsStillAreFollowedByAKeyFrameOnceTheReaderCatchesUp) {
  make();
  start();
  tickUntil(20, {0}); // proven and refined: quiet
  take();

  // Video nobody reads: key frames are refused too while it waits.
  const Bytes backlog(static_cast<std::size_t>(OutputWriter::pendingLimit), 0x5A);
  ASSERT_TRUE(writer->send(StreamMessageType::h264, backlog, false));
  // Each drawing follows a quiet tick, so it is sampled at once, at the time
  // of ticks 20 to 24; the refinement comes at tick 32.
  for (int k = 21; k <= 25; ++k) tickOnly(true);
  for (int k = 26; k <= 39; ++k) tickOnly(false);
  EXPECT_TRUE(writer->dropping());
  settle(); // the reader takes the backlog
  ASSERT_EQ(take().size(), 1u);

  tickUntil(80);
  const auto messages = take();
  EXPECT_EQ(frameTicks(messages), std::vector<int>{40});
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_TRUE(messages[0].keyFrame());
  EXPECT_FALSE(writer->dropping());
  const auto submissions = session(0)->submissions();
  ASSERT_EQ(submissions.size(), 10u);         // ticks 0, 1 and 9, 20 to 24, 32 and 40
  EXPECT_FALSE(submissions[3].forceKeyFrame); // the first refused frame
  for (std::size_t i = 4; i < submissions.size(); ++i) EXPECT_TRUE(submissions[i].forceKeyFrame) << i;
}

TEST_F(FramePumpTest, ANonKeyFrameBeforeAnyConfigIsHeldBackAndAKeyFrameForced) {
  video.nonKeyFrames(1); // the encoder ignores the first key-frame request
  make();
  start();
  EXPECT_TRUE(take().empty());
  tickUntil(8); // the refinement
  const auto messages = take();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0].type, StreamMessageType::config);
  EXPECT_EQ(frameTicks(messages), std::vector<int>{8});
  EXPECT_TRUE(messages[1].keyFrame());
  const auto submissions = session(0)->submissions();
  ASSERT_EQ(submissions.size(), 2u);
  EXPECT_TRUE(submissions[1].forceKeyFrame);
  EXPECT_EQ(occurrences(captured(), "First frame after"), 1u);
}

TEST_F(FramePumpTest, AnEncoderThatCannotStartIsReportedAndRetriedByEveryTickThatWantsAFrame) {
  video.fail("createCompressionSession", platform::videoStatus::couldNotFindVideoEncoder);
  make();
  start();
  tickUntil(2); // unproven and never encoded: every tick is a keep-alive
  const std::string error = "Could not start the H.264 encoder (VideoToolbox status -12908).";
  const Bytes notice = StreamEvent::notice("The video encoder could not start: " + error).json();
  auto messages = take();
  ASSERT_EQ(messages.size(), 3u);
  for (const auto& message : messages) {
    EXPECT_EQ(message.type, StreamMessageType::event);
    EXPECT_EQ(message.payload, notice);
  }
  video.clearFailures();
  tickUntil(3);
  messages = take();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0].type, StreamMessageType::config);
  EXPECT_EQ(frameTicks(messages), std::vector<int>{3});
  EXPECT_TRUE(messages[1].keyFrame());
  const std::string log = captured();
  EXPECT_EQ(occurrences(log, logLine("error", error)), 3u);
  // Tick 3 comes 139.999999 ms after construction.
  EXPECT_EQ(occurrences(log, logLine("info", "First frame after 139 ms.")), 1u);
}

struct WindowCase {
  const char* name;
  const char* debugSwitch; // null: not set
  bool firstWindowLogged;
  friend void PrintTo(const WindowCase& c, std::ostream* os) { *os << c.name; }
};

class FramePumpStatistics : public FramePumpTest, public testing::WithParamInterface<WindowCase> {};

// The screen changes right after every tick but two. Until then each change
// waits for the next tick; the one after the gap, and every one after it,
// is sampled at once, at the time of the tick before it. So ticks 149 and
// 150 bring no frame, and 301 frames fall in the first window, which closes
// with the frame taken after tick 301, 10.03 s after it opened (29.99997
// frames/s).
TEST_P(FramePumpStatistics, LogsTheFrameRateOfEveryTenSecondWindowOnlyWithTheDebugSwitchOn) {
  const WindowCase& c = GetParam();
  if (c.debugSwitch) environment.set("VEMRA_SIM_HELPER_DEBUG", c.debugSwitch);
  const std::string rateLine = logLine("info", "30.0 frames/s over the last 10 s (change detection proven: true).");
  make();
  start();
  auto changes = rangeSet(0, 700);
  changes.erase(148);
  changes.erase(149);
  tickUntil(302, changes);
  EXPECT_EQ(frameTicks(take()).size(), 301u);
  // From now on the switch is on; the window restarted all the same, so the
  // next line waits for the end of the next window.
  environment.set("VEMRA_SIM_HELPER_DEBUG", "1");
  tickUntil(603, changes);
  const std::string log = captured();
  EXPECT_EQ(occurrences(log, rateLine), c.firstWindowLogged ? 2u : 1u) << log;
  EXPECT_EQ(occurrences(log, "frames/s"), c.firstWindowLogged ? 2u : 1u);
}

INSTANTIATE_TEST_SUITE_P(Switches, FramePumpStatistics,
                         testing::Values(WindowCase{"on", "1", true}, WindowCase{"notExactlyOne", "true", false},
                                         WindowCase{"absent", nullptr, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FramePumpTest, FramesInFlightAtStopAreStillDeliveredAndNoTickRunsAfterwards) {
  make();
  start();
  take();
  video.sessions().front()->holdOutput(true);
  change();
  clock.advance(period()); // tick 1: submitted, held in the encoder
  pump->stop();
  EXPECT_TRUE(session(0)->invalidated());
  EXPECT_EQ(clock.runningTimers(), 0u);
  settle();
  EXPECT_EQ(frameTicks(take()), std::vector<int>{1});

  change();
  clock.advance(3s);
  settle();
  EXPECT_TRUE(take().empty());
  EXPECT_EQ(session(0)->submissions().size(), 2u);
  EXPECT_EQ(video.sessions().size(), 1u);
}

// A shutdown may stop the pump while the session is still starting it.
TEST_F(FramePumpTest, AStartAfterStopStartsNothing) {
  make();
  pump->stop();
  start();
  change();
  clock.advance(3s);
  settle();
  EXPECT_EQ(clock.runningTimers(), 0u);
  EXPECT_TRUE(take().empty());
  EXPECT_TRUE(video.sessions().empty());
  EXPECT_EQ(captured(), "");
}

TEST_F(FramePumpTest, AStoppedPumpIsNotKeptAliveByItsTimerOrEncoder) {
  make();
  start();
  tickUntil(3, {2});
  pump->stop();
  const std::weak_ptr<FramePump> weak = pump;
  pump.reset();
  EXPECT_TRUE(weak.expired());
}
