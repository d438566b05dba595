// H264Encoder against a fake video platform that records every call and fails on cue.
#include "helper/h264_encoder.hpp"
#include "helper/helper_error.hpp"
#include "support/fake_surface.hpp"
#include "support/fake_video_toolbox.hpp"
#include "support/stderr_capture.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace vemra;
using namespace vemra::platform;

namespace {

using test::FakeSample;
using SampleRecipe = test::FakeSampleRecipe;

std::string size(std::int64_t width, std::int64_t height) {
  return std::to_string(width) + "x" + std::to_string(height);
}

// ---- the fixture --------------------------------------------------------------------------

std::string warn(const std::string& message) { return "[vemra-sim-helper] warn: " + message; }

const std::vector<std::string> noLines;

class H264EncoderTest : public testing::Test {
protected:
  // Held output lets a test look at the encoder between submission and answer, which the busy()
  // and late-output tests depend on.
  H264EncoderTest() { video.holdOutput(true); } // the tests answer the frames themselves

  // The defaults ask for no turn, so an encoder made with them has no rotation session; a test
  // that needs one passes quarterTurns.
  std::shared_ptr<H264Encoder> make(std::int64_t width = 640, std::int64_t height = 480, std::int64_t fps = 30,
                                    std::int64_t quarterTurns = 0) {
    return H264Encoder::create(video, width, height, fps, quarterTurns,
                               [this](EncodedFrame frame, std::uint64_t timestamp) {
                                 // The tests read frames right after answering, so this has to run
                                 // before the output callback returns; nothing here locks or
                                 // waits.
                                 frames.push_back({std::move(frame), timestamp});
                               });
  }
  // The journal from the given entry on.
  std::vector<std::string> journalFrom(const std::string& first) const {
    const auto journal = video.journal();
    // An entry that is not there leaves `at` at the end, so the result is an empty list and the
    // caller's comparison fails.
    const auto at = std::find(journal.begin(), journal.end(), first);
    return {at, journal.end()};
  }
  // The compression session made last.
  test::FakeCompressionSession& session() const { return *video.sessions().back(); }
  // Forgets what was done and what was to fail.
  void restartScript() {
    // One fake platform serves a whole test, so without this a table's next case would still meet
    // the failure set for the case before it. Sessions are not forgotten, which is why session()
    // takes the last one.
    video.clearJournal();
    video.clearFailures();
  }
  // Submits a frame and answers it with the sample, as the platform's output thread would.
  void encodeAndAnswer(H264Encoder& encoder, SampleRecipe recipe, std::uint64_t timestamp = 5) {
    // ASSERT_TRUE leaves only this helper, not the calling test; it keeps the next line from
    // taking an output that was never held.
    ASSERT_TRUE(encoder.encode(surface, timestamp));
    session().takeHeldOutput()(videoStatus::ok, std::make_shared<FakeSample>(std::move(recipe)));
  }

  // Members are built in this order and destroyed in reverse, so the recording spans the whole
  // life of the fake platform.
  test::StderrRecording log;
  test::FakeVideoToolbox video;
  // Taller than wide, so that a quarter turn visibly swaps its sides to 2532x1170.
  SurfaceRef surface = std::make_shared<test::FakeSurface>(1170, 2532);
  std::vector<std::pair<EncodedFrame, std::uint64_t>> frames;
};

} // namespace

// ---- construction -------------------------------------------------------------------------

TEST_F(H264EncoderTest, StartsTheSessionsInOrderWithEveryProperty) {
  struct Case {
    std::int64_t width, height, fps;
    std::string bitrate, limits;
  };
  // The bitrate works out as a tenth of a bit per pixel: 590 x 1280 x 30 / 10 = 2265600. The
  // second case would give 18065808 and is held at 12000000; the third would give 76800 and is
  // raised to 1500000. The limit is one and a half times the bitrate, in bytes for one second:
  // 2265600 x 1.5 / 8 = 424800.
  const Case cases[] = {
      {590, 1280, 30, "2265600", "[424800,1]"},
      {1178, 2556, 60, "12000000", "[2250000,1]"}, // clamped high
      {320, 240, 10, "1500000", "[281250,1]"},     // clamped low
  };
  for (const auto& c : cases) {
    // The encoder of the round before was destroyed at the end of the loop body and journalled its
    // ending, so the journal is emptied before the next make().
    video.clearJournal();
    const auto encoder = make(c.width, c.height, c.fps);
    const std::string dimensions = size(c.width, c.height);
    // The whole journal is compared, so an extra call, a missing one or a changed order fails.
    // With no turn asked for, no rotation session may appear.
    EXPECT_EQ(video.journal(), (std::vector<std::string>{
                                   "createCompressionSession " + dimensions + " h264 lowLatency",
                                   "session.setProperty RealTime=true",
                                   "session.setProperty AllowFrameReordering=false",
                                   "session.setProperty ProfileLevel=H264_High_AutoLevel",
                                   "session.setProperty AverageBitRate=" + c.bitrate,
                                   "session.setProperty DataRateLimits=" + c.limits,
                                   "session.setProperty ExpectedFrameRate=" + std::to_string(c.fps),
                                   "session.setProperty MaxKeyFrameIntervalDuration=10",
                                   "session.prepare",
                                   "createPixelTransferSession",
                                   "transfer.setProperty ScalingMode=Normal",
                               }))
        << dimensions;
    // A new encoder already wants a key frame, since a decoder can only start from one.
    EXPECT_TRUE(encoder->forceKeyFrame());
  }
  EXPECT_EQ(log.lines(), noLines);
}

// All seven encoder properties are refused at once, and create() still returns an encoder that
// accepts a frame. Giving up at the first refusal would show as a lower count and fewer warnings.
TEST_F(H264EncoderTest, ARejectedPropertyIsOneWarningAndTheRestStillApply) {
  const std::string keys[] = {
      "RealTime",          "AllowFrameReordering",       "ProfileLevel", "AverageBitRate", "DataRateLimits",
      "ExpectedFrameRate", "MaxKeyFrameIntervalDuration"};
  VideoStatus status = -12900;
  // Each key fails with a status of its own, -12900 down to -12906, so a warning that paired a
  // property with another one's status would not match.
  for (const auto& key : keys) video.fail("property " + key, status--);
  const auto encoder = make();
  const auto journal = video.journal();
  // Only the compression session's settings are counted; the scaler's entry starts with
  // transfer.setProperty and stays out.
  EXPECT_EQ(std::count_if(journal.begin(), journal.end(),
                          [](const std::string& entry) { return entry.starts_with("session.setProperty"); }),
            7);
  EXPECT_TRUE(encoder->encode(surface, 1));
  EXPECT_EQ(log.lines(), (std::vector<std::string>{
                             warn("Encoder property RealTime not applied (status -12900)."),
                             warn("Encoder property AllowFrameReordering not applied (status -12901)."),
                             warn("Encoder property ProfileLevel not applied (status -12902)."),
                             warn("Encoder property AverageBitRate not applied (status -12903)."),
                             warn("Encoder property DataRateLimits not applied (status -12904)."),
                             warn("Encoder property ExpectedFrameRate not applied (status -12905)."),
                             warn("Encoder property MaxKeyFrameIntervalDuration not applied (status -12906)."),
                         }));
}

TEST_F(H264EncoderTest, ASessionThatCannotStartThrowsAndEndsTheOnesAlreadyMade) {
  struct Case {
    std::string call;
    VideoStatus status; // 0: status 0 but no session
    std::string error;
    // What must follow the failed call in the journal: the ending of the sessions made before it,
    // in the order of their making. When the compression session itself fails there is nothing to
    // end.
    std::vector<std::string> endedAfterwards;
  };
  // Status 0 without a session has cases of its own, because a check of the status alone would
  // carry on with a null session.
  const Case cases[] = {
      {"createCompressionSession", -12908, "Could not start the H.264 encoder (VideoToolbox status -12908).", {}},
      {"createCompressionSession", 0, "Could not start the H.264 encoder (VideoToolbox status 0).", {}},
      {"createPixelTransferSession",
       -12904,
       "Could not start the frame scaler (VideoToolbox status -12904).",
       {"session.completeFrames", "session.invalidate"}},
      {"createPixelRotationSession",
       -12907,
       "Could not start the frame rotator (VideoToolbox status -12907).",
       {"session.completeFrames", "session.invalidate", "transfer.invalidate"}},
      {"createPixelRotationSession",
       0,
       "Could not start the frame rotator (VideoToolbox status 0).",
       {"session.completeFrames", "session.invalidate", "transfer.invalidate"}},
  };
  for (const auto& c : cases) {
    restartScript();
    video.fail(c.call, c.status);
    try {
      // One quarter turn is asked for so that all three sessions are wanted and the rotator's
      // creation gets its chance to fail.
      H264Encoder::create(video, 640, 480, 30, 1, {});
      ADD_FAILURE() << c.call << " did not throw";
    } catch (const HelperError& error) {
      EXPECT_EQ(error.description(), c.error);
    }
    const auto journal = video.journal();
    // Matched by prefix, because createCompressionSession carries its size in the journal. The
    // failed call is journalled too, so it marks where the cleanup has to begin.
    const auto at = std::find_if(journal.begin(), journal.end(),
                                 [&](const std::string& entry) { return entry.starts_with(c.call); });
    // Must hold before at + 1 is formed, which would be undefined at the end of the list.
    ASSERT_NE(at, journal.end()) << c.call;
    EXPECT_EQ(std::vector<std::string>(at + 1, journal.end()), c.endedAfterwards) << c.call;
  }
  EXPECT_EQ(log.lines(), noLines);
}

TEST_F(H264EncoderTest, QuarterTurnsChooseTheRotation) {
  struct Case {
    // Turns count modulo four, so 4 is stored as 0 and 5 as 1. Negative ones wrap upwards: -1
    // becomes 3, where the % of C++ alone would leave -1.
    std::int64_t given, stored;
    // No value means that a rotation session must not be created at all.
    std::optional<std::string> rotation;
  };
  const Case cases[] = {
      {0, 0, std::nullopt}, {1, 1, "CW90"}, {2, 2, "Rotation_180"}, {3, 3, "CCW90"},
      {4, 0, std::nullopt}, {5, 1, "CW90"}, {-1, 3, "CCW90"},       {-2, 2, "Rotation_180"},
  };
  for (const auto& c : cases) {
    video.clearJournal();
    const auto encoder = make(640, 480, 30, c.given);
    EXPECT_EQ(encoder->quarterTurns(), c.stored) << c.given;
    const auto journal = video.journal();
    const auto rotator = std::find(journal.begin(), journal.end(), "createPixelRotationSession");
    if (!c.rotation) {
      EXPECT_EQ(rotator, journal.end()) << c.given;
      continue;
    }
    ASSERT_NE(rotator, journal.end()) << c.given;
    // The rotator is made after the other two sessions, so its setting closes the journal.
    EXPECT_EQ(journal.back(), "rotation.setProperty Rotation=" + *c.rotation) << c.given;
  }
}

// ---- encode -------------------------------------------------------------------------------

TEST_F(H264EncoderTest, EncodeWrapsScalesAndSubmitsWithTheKeyFrameRequestOnlyWhenAsked) {
  const auto encoder = make(590, 1280);
  video.clearJournal();
  // Nothing answers the frames in this test, so three are in flight at the end: encode() does not
  // wait for earlier output.
  EXPECT_TRUE(encoder->encode(surface, 1000));
  // The first frame used up the request a new encoder starts with, so the second goes without
  // "key" until the test asks again.
  EXPECT_FALSE(encoder->forceKeyFrame());
  EXPECT_TRUE(encoder->encode(surface, 2000));
  encoder->setForceKeyFrame(true);
  // Two to the 40th is 1099511627776, too large for 32 bits, so a timestamp narrowed on the way
  // would not match.
  EXPECT_TRUE(encoder->encode(surface, std::uint64_t{1} << 40));
  const std::vector<std::string> oneFrame = {"wrap 1170x2532", "pool.create", "transfer 1170x2532 -> 590x1280"};
  std::vector<std::string> expected;
  for (const auto& submission : {"session.encode 590x1280 at 1000 key", "session.encode 590x1280 at 2000",
                                 "session.encode 590x1280 at 1099511627776 key"}) {
    expected.insert(expected.end(), oneFrame.begin(), oneFrame.end());
    expected.push_back(submission);
  }
  EXPECT_EQ(video.journal(), expected);
  EXPECT_EQ(log.lines(), noLines);
}

TEST_F(H264EncoderTest, AFrameThatCannotBeSubmittedIsSkippedWithAtMostOneWarning) {
  struct Case {
    std::string call;
    VideoStatus status; // 0: the call gives status 0 and nothing
    std::vector<std::string> lines;
    // Whether the request for a key frame outlives the failure. It does for the steps before
    // submission; once session.encode has been tried the request is spent, although the call
    // failed.
    bool keyFrameStillForced;
  };
  // Getting the pool, wrapping the surface and taking a buffer from the pool fail without a line.
  // Allocating the rotation buffer, rotating, scaling and submitting each leave one, with the
  // status.
  const Case cases[] = {
      {"session.pool", 0, {}, true},
      {"wrap", -6661, {}, true},
      {"wrap", 0, {}, true},
      {"createPixelBuffer", -6662, {warn("Could not allocate a rotation buffer (status -6662).")}, true},
      {"createPixelBuffer", 0, {warn("Could not allocate a rotation buffer (status 0).")}, true},
      {"rotate", -12905, {warn("Frame rotation failed (status -12905).")}, true},
      {"pool.create", -6690, {}, true},
      {"pool.create", 0, {}, true},
      {"transfer", -12902, {warn("Frame scaling failed (status -12902).")}, true},
      {"session.encode", -12903, {warn("Submitting a frame failed (status -12903).")}, false},
  };
  for (const auto& c : cases) {
    test::StderrRecording caseLog;
    restartScript();
    // One turn puts the rotation steps on the path. The failure is set only afterwards, so that
    // construction runs undisturbed.
    const auto encoder = make(2532, 1170, 30, 1);
    video.fail(c.call, c.status);
    EXPECT_FALSE(encoder->encode(surface, 7)) << c.call;
    EXPECT_TRUE(session().submissions().empty()) << c.call;
    // A frame that was not submitted must not stay counted as in flight: no output would come to
    // take it off, and busy() would stay true.
    EXPECT_FALSE(encoder->busy()) << c.call;
    EXPECT_EQ(encoder->forceKeyFrame(), c.keyFrameStillForced) << c.call;
    EXPECT_EQ(caseLog.lines(), c.lines) << c.call;

    // Nothing is left behind: the next frame goes through, still as the key frame if it was not submitted.
    video.clearFailures();
    EXPECT_TRUE(encoder->encode(surface, 8)) << c.call;
    EXPECT_EQ(session().submissions().back().forceKeyFrame, c.keyFrameStillForced) << c.call;
  }
}

TEST_F(H264EncoderTest, TheRotationTargetIsReusedWhileTheSourceSizeStays) {
  struct Case {
    std::int64_t quarterTurns;
    // The size of the fixture's surface once turned: one or three quarter turns make 2532x1170 of
    // 1170x2532, two keep it.
    std::string target;
  };
  for (const auto& c : {Case{1, "2532x1170"}, Case{3, "2532x1170"}, Case{2, "1170x2532"}}) {
    restartScript();
    const auto encoder = make(1280, 590, 30, c.quarterTurns);
    const SurfaceRef other = std::make_shared<test::FakeSurface>(1000, 2000);
    // Five frames need three targets. The first two share one, the next two share another, and
    // going back to the first size allocates again, because only the latest target is kept.
    for (const auto& source : {surface, surface, other, other, surface}) ASSERT_TRUE(encoder->encode(source, 1));
    const auto journal = video.journal();
    std::vector<std::string> allocations;
    for (const auto& entry : journal) {
      if (entry.starts_with("createPixelBuffer")) allocations.push_back(entry);
    }
    const std::string otherTarget = c.quarterTurns == 2 ? "1000x2000" : "2000x1000";
    EXPECT_EQ(allocations, (std::vector<std::string>{"createPixelBuffer " + c.target + " bgra",
                                                     "createPixelBuffer " + otherTarget + " bgra",
                                                     "createPixelBuffer " + c.target + " bgra"}));
    const auto targets = video.rotationSessions().back()->targets();
    EXPECT_EQ(targets[0], targets[1]);
    EXPECT_EQ(targets[2], targets[3]);
    EXPECT_NE(targets[1], targets[2]);
    // Scaling reads from the turned buffer, and the encoder's own 1280x590 stays the same
    // whichever way the picture is turned.
    EXPECT_NE(std::find(journal.begin(), journal.end(), "transfer " + c.target + " -> 1280x590"), journal.end());
  }
}

TEST_F(H264EncoderTest, InvalidateCompletesFramesEndsEverySessionOnceAndStopsEncoding) {
  // Two turns give this encoder a rotation session, so that its ending shows as well.
  auto encoder = make(640, 480, 30, 2);
  video.clearJournal();
  encoder->invalidate();
  const std::vector<std::string> ended = {"session.completeFrames", "session.invalidate", "transfer.invalidate",
                                          "rotation.invalidate"};
  EXPECT_EQ(video.journal(), ended);
  encoder->invalidate();
  // The frame is refused before it touches the platform: the journal compared below gains no wrap
  // entry.
  EXPECT_FALSE(encoder->encode(surface, 1));
  encoder.reset();
  EXPECT_EQ(video.journal(), ended);

  video.clearJournal();
  make(); // dropped at once: the destructor invalidates
  EXPECT_EQ(journalFrom("session.completeFrames"),
            (std::vector<std::string>{"session.completeFrames", "session.invalidate", "transfer.invalidate"}));
  EXPECT_EQ(log.lines(), noLines);
}

// ---- output and extraction ----------------------------------------------------------------

TEST_F(H264EncoderTest, AFailedOrDroppedOutputIsAWarningAndNoFrame) {
  const auto encoder = make();
  ASSERT_TRUE(encoder->encode(surface, 1));
  ASSERT_TRUE(encoder->encode(surface, 2));
  // A bad status decides alone: even with a sample at hand no frame comes out.
  session().takeHeldOutput()(-12912, std::make_shared<FakeSample>(SampleRecipe{}));
  // A good status without a sample is a failure too, hence the warning that names status 0.
  session().takeHeldOutput()(videoStatus::ok, nullptr);
  EXPECT_TRUE(frames.empty());
  EXPECT_EQ(log.lines(), (std::vector<std::string>{warn("Encoding a frame failed (status -12912)."),
                                                   warn("Encoding a frame failed (status 0).")}));
}

TEST_F(H264EncoderTest, IsBusyUntilEverySubmittedFrameHasComeBackWhateverItsOutcome) {
  const auto encoder = make();
  EXPECT_FALSE(encoder->busy());
  ASSERT_TRUE(encoder->encode(surface, 1));
  ASSERT_TRUE(encoder->encode(surface, 2));
  // Two frames are out and one comes back, so busy() needs a count; a flag cleared by the first
  // answer would fail the next check. A failed frame without a sample counts as answered like any
  // other.
  session().takeHeldOutput()(-12912, nullptr);
  EXPECT_TRUE(encoder->busy());
  session().takeHeldOutput()(videoStatus::ok, std::make_shared<FakeSample>(SampleRecipe{}));
  EXPECT_FALSE(encoder->busy());
}

TEST_F(H264EncoderTest, OutputAfterTheEncoderIsGoneDoesNothing) {
  auto encoder = make();
  ASSERT_TRUE(encoder->encode(surface, 1));
  // Taken before the reset, so that the callback outlives the encoder as it may on the platform's
  // own thread. It must then notice that the encoder is gone and not touch it.
  const auto output = session().takeHeldOutput();
  encoder.reset();
  output(videoStatus::ok, std::make_shared<FakeSample>(SampleRecipe{}));
  output(-1, nullptr);
  EXPECT_TRUE(frames.empty());
  EXPECT_EQ(log.lines(), noLines);
}

TEST_F(H264EncoderTest, ExtractionTurnsSamplesIntoFramesOrDropsThemWithTheirReason) {
  const Bytes sps{0x67, 0x64, 0x00, 0x28, 0xAC}, pps{0x68, 0xEE}, extra{0x6E, 0x01};
  // Holds the sets behind two-byte lengths: 0x00 0x05 before the five SPS bytes, 0x00 0x02 before
  // the two PPS bytes. Its 0x64 0x00 0x28 near the front repeats the SPS bytes after the first,
  // and the same three make the codec string avc1.640028.
  const Bytes description{0x01, 0x64, 0x00, 0x28, 0xFF, 0xE1, 0x00, 0x05, 0x67,
                          0x64, 0x00, 0x28, 0xAC, 0x01, 0x00, 0x02, 0x68, 0xEE};
  // Builds what the encoder must put out: each unit behind the start code 0 0 0 1, whatever length
  // size the sample used.
  const auto startCoded = [](std::initializer_list<Bytes> units) {
    Bytes out;
    for (const auto& unit : units) {
      out.insert(out.end(), {0, 0, 0, 1});
      out.insert(out.end(), unit.begin(), unit.end());
    }
    return out;
  };
  // The one unit that the good samples carry. In the two-byte case its length reads 0, 2, and
  // these two bytes follow.
  const Bytes slice{0x65, 0x88};
  const std::string noSets = warn("Encoder output had no SPS/PPS; frame dropped.");
  const std::string unreadable = warn("Could not read an encoded frame; dropped.");
  struct Case {
    std::string name;
    SampleRecipe sample;
    std::optional<Bytes> annexB; // absent: no frame
    // Compared only when a frame is expected, so its value does not matter for the dropped
    // samples.
    bool keyFrame = true;
    std::vector<std::string> lines = {};
  };
  // Samples without data or format are dropped silently; a missing or unusable SPS or PPS gives
  // one warning, unreadable bytes another. The length 0, 0, 0, 5 claims five bytes where two
  // remain, and 0, 0, 1 is too short to be a four-byte length at all.
  const std::vector<Case> cases = {
      {"no attachments: a key frame", {}, startCoded({sps, pps, slice})},
      {"NotSync false: a key frame", {.notSync = false}, startCoded({sps, pps, slice})},
      {"NotSync true: not a key frame", {.notSync = true}, startCoded({slice}), false},
      {"a further parameter set goes in front too",
       {.parameterSets = {sps, pps, extra}},
       startCoded({sps, pps, extra, slice})},
      {"a further parameter set stays off a non-key frame",
       {.parameterSets = {sps, pps, extra}, .notSync = true},
       startCoded({slice}),
       false},
      {"2-byte lengths", {.data = Bytes{0, 2, 0x65, 0x88}, .nalLength = 2}, startCoded({sps, pps, slice})},
      {"a set that cannot be read is skipped",
       {.parameterSets = {sps, std::nullopt, pps}},
       startCoded({sps, pps, slice})},
      {"an empty frame is the parameter sets alone", {.data = Bytes{}}, startCoded({sps, pps})},
      {"no data buffer", {.data = std::nullopt}, std::nullopt},
      {"no format description", {.hasFormat = false}, std::nullopt},
      {"the count cannot be read", {.countStatus = -12710}, std::nullopt, true, {noSets}},
      {"only an SPS", {.parameterSets = {sps}}, std::nullopt, true, {noSets}},
      {"no sets", {.parameterSets = {}}, std::nullopt, true, {noSets}},
      {"an SPS too short for a codec string",
       {.parameterSets = {Bytes{0x67, 0x64, 0x00}, pps}},
       std::nullopt,
       true,
       {noSets}},
      {"an empty PPS", {.parameterSets = {sps, Bytes{}}}, std::nullopt, true, {noSets}},
      {"the bytes cannot be copied", {.copyStatus = -12700}, std::nullopt, true, {unreadable}},
      {"a length running past the end", {.data = Bytes{0, 0, 0, 5, 0x65, 0x88}}, std::nullopt, true, {unreadable}},
      {"a zero length", {.data = Bytes{0, 0, 0, 0}}, std::nullopt, true, {unreadable}},
      {"a length field cut short", {.data = Bytes{0, 0, 1}}, std::nullopt, true, {unreadable}},
      {"a length size of 5", {.nalLength = 5}, std::nullopt, true, {unreadable}},
  };
  // One encoder takes every sample in turn, so a dropped one must not hinder the next. Only its
  // first submission asks for a key frame, yet keyFrame has to follow the sample's NotSync mark
  // alone.
  const auto encoder = make();
  for (const auto& c : cases) {
    frames.clear();
    test::StderrRecording caseLog;
    encodeAndAnswer(*encoder, c.sample, 1234567);
    EXPECT_EQ(caseLog.lines(), c.lines) << c.name;
    if (!c.annexB) {
      EXPECT_TRUE(frames.empty()) << c.name;
      continue;
    }
    ASSERT_EQ(frames.size(), 1u) << c.name;
    const auto& [frame, timestamp] = frames[0];
    EXPECT_EQ(frame.annexB, *c.annexB) << c.name;
    EXPECT_EQ(frame.keyFrame, c.keyFrame) << c.name;
    EXPECT_EQ(frame.codec, "avc1.640028") << c.name;
    // Checked for the non-key frames too, as the description goes with each of them. A further
    // parameter set does not change it.
    EXPECT_EQ(frame.description, description) << c.name;
    EXPECT_EQ(timestamp, 1234567u) << c.name;
  }
}

TEST_F(H264EncoderTest, WithoutAFrameHandlerOutputIsDiscardedSilently) {
  // The handler is empty, so the encoder has to test for it before handing over a good frame.
  const auto encoder = H264Encoder::create(video, 640, 480, 30, 0, {});
  encodeAndAnswer(*encoder, {});
  EXPECT_TRUE(frames.empty());
  EXPECT_EQ(log.lines(), noLines);
}
