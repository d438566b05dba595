// H264Encoder against a fake video platform that records every call and fails on cue.
#include "helper/h264_encoder.hpp"
#include "helper/helper_error.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace vemra;
using namespace vemra::platform;

namespace {

// ---- the fake platform --------------------------------------------------------------------

// What the fake was asked to do, and which of its calls fail (by name).
struct Script {
  std::vector<std::string> journal;
  std::map<std::string, VideoStatus> failures; // the call returns this status and nothing
  std::set<std::string> empties;               // the call returns status 0 and nothing

  void log(std::string entry) { journal.push_back(std::move(entry)); }
  // The status the call returns, or absent when it succeeds.
  std::optional<VideoStatus> cue(const std::string& call) const {
    if (const auto failure = failures.find(call); failure != failures.end()) return failure->second;
    if (empties.contains(call)) return videoStatus::ok;
    return std::nullopt;
  }
};

std::string text(const PropertyValue& value) {
  struct Printer {
    std::string operator()(bool flag) const { return flag ? "true" : "false"; }
    std::string operator()(std::int64_t number) const { return std::to_string(number); }
    std::string operator()(const std::string& name) const { return name; }
    std::string operator()(const std::vector<std::int64_t>& list) const {
      std::string out = "[";
      for (const auto number : list) out += (out.size() > 1 ? "," : "") + std::to_string(number);
      return out + "]";
    }
  };
  return std::visit(Printer{}, value);
}

std::string size(std::int64_t width, std::int64_t height) {
  return std::to_string(width) + "x" + std::to_string(height);
}

class FakeBuffer final : public PixelBuffer {
public:
  FakeBuffer(std::int64_t width, std::int64_t height, PixelFormat format)
      : width_(width), height_(height), format_(format) {}
  std::int64_t width() const override { return width_; }
  std::int64_t height() const override { return height_; }
  PixelFormat format() const override { return format_; }
  PixelPlane plane(int) const override { return {}; }

private:
  std::int64_t width_, height_;
  PixelFormat format_;
};

class FakeSurface final : public Surface {
public:
  FakeSurface(std::int64_t width, std::int64_t height) : width_(width), height_(height) {}
  std::int64_t width() const override { return width_; }
  std::int64_t height() const override { return height_; }
  std::size_t bytesPerRow() const override { return static_cast<std::size_t>(width_) * 4; }
  const std::uint8_t* pixels() const override { return nullptr; }
  std::uint32_t seed() const override { return 0; }

private:
  std::int64_t width_, height_;
};

// The part every fake session shares: its properties and its end, journalled.
template <class Interface>
class FakeSession : public Interface {
public:
  FakeSession(Script& script, std::string name) : script_(script), name_(std::move(name)) {}
  VideoStatus setProperty(std::string_view key, const PropertyValue& value) override {
    script_.log(name_ + ".setProperty " + std::string(key) + "=" + text(value));
    return script_.cue("property " + std::string(key)).value_or(videoStatus::ok);
  }
  void invalidate() override { script_.log(name_ + ".invalidate"); }

protected:
  Script& script_;
  std::string name_;
};

class FakePool final : public PixelBufferPool {
public:
  FakePool(Script& script, std::int64_t width, std::int64_t height) : script_(script), width_(width), height_(height) {}
  Created<PixelBufferRef> createPixelBuffer() override {
    script_.log("pool.create");
    if (const auto status = script_.cue("pool.create")) return {*status, nullptr};
    return {videoStatus::ok, std::make_shared<FakeBuffer>(width_, height_, PixelFormat::i420)};
  }

private:
  Script& script_;
  std::int64_t width_, height_;
};

struct Submission {
  std::int64_t presentationTimeMicros;
  bool forceKeyFrame;
  EncodeOutputHandler output;
};

class FakeCompressionSession final : public FakeSession<CompressionSession> {
public:
  FakeCompressionSession(Script& script, std::int32_t width, std::int32_t height)
      : FakeSession(script, "session"), pool_(std::make_shared<FakePool>(script, width, height)) {}
  VideoStatus prepareToEncodeFrames() override {
    script_.log("session.prepare");
    return videoStatus::ok;
  }
  std::shared_ptr<PixelBufferPool> pixelBufferPool() override {
    return script_.cue("session.pool") ? nullptr : pool_;
  }
  VideoStatus encodeFrame(PixelBufferRef buffer, std::int64_t presentationTimeMicros, bool forceKeyFrame,
                          EncodeOutputHandler output) override {
    script_.log("session.encode " + size(buffer->width(), buffer->height()) + " at " +
                std::to_string(presentationTimeMicros) + (forceKeyFrame ? " key" : ""));
    if (const auto status = script_.cue("session.encode")) return *status;
    submissions.push_back({presentationTimeMicros, forceKeyFrame, std::move(output)});
    return videoStatus::ok;
  }
  VideoStatus completeFrames() override {
    script_.log("session.completeFrames");
    return videoStatus::ok;
  }

  std::vector<Submission> submissions;

private:
  std::shared_ptr<FakePool> pool_;
};

class FakeTransfer final : public FakeSession<PixelTransferSession> {
public:
  explicit FakeTransfer(Script& script) : FakeSession(script, "transfer") {}
  VideoStatus transferImage(const PixelBuffer& source, PixelBuffer& destination) override {
    script_.log("transfer " + size(source.width(), source.height()) + " -> " +
                size(destination.width(), destination.height()));
    return script_.cue("transfer").value_or(videoStatus::ok);
  }
};

class FakeRotation final : public FakeSession<PixelRotationSession> {
public:
  explicit FakeRotation(Script& script) : FakeSession(script, "rotation") {}
  VideoStatus rotateImage(const PixelBuffer& source, PixelBuffer& destination) override {
    script_.log("rotate " + size(source.width(), source.height()) + " -> " +
                size(destination.width(), destination.height()));
    targets.push_back(&destination);
    return script_.cue("rotate").value_or(videoStatus::ok);
  }
  std::vector<const PixelBuffer*> targets;
};

class FakeVideo final : public VideoToolbox {
public:
  explicit FakeVideo(Script& script) : script_(script) {}

  Created<std::shared_ptr<CompressionSession>> createCompressionSession(
      std::int32_t width, std::int32_t height, CodecType codec, const EncoderSpecification& specification) override {
    script_.log("createCompressionSession " + size(width, height) + (codec == CodecType::h264 ? " h264" : "") +
                (specification.enableLowLatencyRateControl ? " lowLatency" : ""));
    if (const auto status = script_.cue("createCompressionSession")) return {*status, nullptr};
    session = std::make_shared<FakeCompressionSession>(script_, width, height);
    return {videoStatus::ok, session};
  }
  Created<std::shared_ptr<PixelTransferSession>> createPixelTransferSession() override {
    script_.log("createPixelTransferSession");
    if (const auto status = script_.cue("createPixelTransferSession")) return {*status, nullptr};
    return {videoStatus::ok, std::make_shared<FakeTransfer>(script_)};
  }
  Created<std::shared_ptr<PixelRotationSession>> createPixelRotationSession() override {
    script_.log("createPixelRotationSession");
    if (const auto status = script_.cue("createPixelRotationSession")) return {*status, nullptr};
    rotation = std::make_shared<FakeRotation>(script_);
    return {videoStatus::ok, rotation};
  }
  Created<PixelBufferRef> createPixelBufferWithSurface(SurfaceRef surface) override {
    script_.log("wrap " + size(surface->width(), surface->height()));
    if (const auto status = script_.cue("wrap")) return {*status, nullptr};
    return {videoStatus::ok, std::make_shared<FakeBuffer>(surface->width(), surface->height(), PixelFormat::bgra)};
  }
  Created<PixelBufferRef> createPixelBuffer(std::int64_t width, std::int64_t height, PixelFormat format) override {
    script_.log("createPixelBuffer " + size(width, height) + (format == PixelFormat::bgra ? " bgra" : " i420"));
    if (const auto status = script_.cue("createPixelBuffer")) return {*status, nullptr};
    return {videoStatus::ok, std::make_shared<FakeBuffer>(width, height, format)};
  }

  std::shared_ptr<FakeCompressionSession> session;
  std::shared_ptr<FakeRotation> rotation;

private:
  Script& script_;
};

// An encoded sample as the test describes it.
struct SampleRecipe {
  std::optional<Bytes> data = Bytes{0, 0, 0, 2, 0x65, 0x88};
  VideoStatus copyStatus = videoStatus::ok;
  bool hasFormat = true;
  VideoStatus countStatus = videoStatus::ok;
  int nalLength = 4;
  std::vector<std::optional<Bytes>> parameterSets = {Bytes{0x67, 0x64, 0x00, 0x28, 0xAC}, Bytes{0x68, 0xEE}};
  std::optional<bool> notSync = std::nullopt;
};

class FakeSample final : public SampleBuffer, BlockBuffer, FormatDescription {
public:
  explicit FakeSample(SampleRecipe recipe) : recipe_(std::move(recipe)) {}
  const BlockBuffer* dataBuffer() const override { return recipe_.data ? this : nullptr; }
  const FormatDescription* formatDescription() const override { return recipe_.hasFormat ? this : nullptr; }
  std::optional<bool> notSync() const override { return recipe_.notSync; }

private:
  std::size_t dataLength() const override { return recipe_.data->size(); }
  VideoStatus copyDataBytes(std::size_t offset, std::size_t length, std::uint8_t* destination) const override {
    if (recipe_.copyStatus != videoStatus::ok) return recipe_.copyStatus;
    std::copy_n(recipe_.data->begin() + static_cast<std::ptrdiff_t>(offset), length, destination);
    return videoStatus::ok;
  }
  VideoStatus h264ParameterSetCount(std::size_t& count, int& nalUnitHeaderLength) const override {
    if (recipe_.countStatus != videoStatus::ok) return recipe_.countStatus;
    count = recipe_.parameterSets.size();
    nalUnitHeaderLength = recipe_.nalLength;
    return videoStatus::ok;
  }
  Created<std::span<const std::uint8_t>> h264ParameterSet(std::size_t index) const override {
    const auto& set = recipe_.parameterSets.at(index);
    if (!set) return {videoStatus::parameterError, {}};
    return {videoStatus::ok, std::span<const std::uint8_t>(*set)};
  }

  SampleRecipe recipe_;
};

// ---- the fixture --------------------------------------------------------------------------

// Standard error goes into a pipe while a test runs, so its log lines can be read.
class StderrCapture {
public:
  StderrCapture() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    saved_ = dup(STDERR_FILENO);
    dup2(fds[1], STDERR_FILENO);
    close(fds[1]);
    drain_ = std::thread([this, readEnd = fds[0]] {
      char buffer[4096];
      ssize_t n;
      while ((n = read(readEnd, buffer, sizeof buffer)) > 0) text_.append(buffer, static_cast<std::size_t>(n));
      close(readEnd);
    });
  }
  ~StderrCapture() { stop(); }

  // Every line written so far; ends the capture.
  std::vector<std::string> lines() {
    stop();
    std::vector<std::string> out;
    for (std::size_t at = 0, end; (end = text_.find('\n', at)) != std::string::npos; at = end + 1) {
      out.push_back(text_.substr(at, end - at));
    }
    return out;
  }

private:
  void stop() {
    if (saved_ < 0) return;
    dup2(saved_, STDERR_FILENO);
    close(saved_);
    saved_ = -1;
    drain_.join();
  }
  int saved_ = -1;
  std::thread drain_;
  std::string text_;
};

std::string warn(const std::string& message) { return "[vemra-sim-helper] warn: " + message; }

const std::vector<std::string> noLines;

class H264EncoderTest : public testing::Test {
protected:
  std::shared_ptr<H264Encoder> make(std::int64_t width = 640, std::int64_t height = 480, std::int64_t fps = 30,
                                    std::int64_t quarterTurns = 0) {
    auto encoder = H264Encoder::create(video, width, height, fps, quarterTurns);
    encoder->setOnFrame([this](EncodedFrame frame, std::uint64_t timestamp) {
      frames.push_back({std::move(frame), timestamp});
    });
    return encoder;
  }
  // The journal from the given entry on.
  std::vector<std::string> journalFrom(const std::string& first) const {
    const auto at = std::find(script.journal.begin(), script.journal.end(), first);
    return {at, script.journal.end()};
  }
  // Submits a frame and answers it with the sample, as the platform's output thread would.
  void encodeAndAnswer(H264Encoder& encoder, SampleRecipe recipe, std::uint64_t timestamp = 5) {
    ASSERT_TRUE(encoder.encode(surface, timestamp));
    video.session->submissions.back().output(videoStatus::ok, std::make_shared<FakeSample>(std::move(recipe)));
  }

  StderrCapture log;
  Script script;
  FakeVideo video{script};
  SurfaceRef surface = std::make_shared<FakeSurface>(1170, 2532);
  std::vector<std::pair<EncodedFrame, std::uint64_t>> frames;
};

} // namespace

// ---- construction -------------------------------------------------------------------------

TEST_F(H264EncoderTest, StartsTheSessionsInOrderWithEveryProperty) {
  struct Case {
    std::int64_t width, height, fps;
    std::string bitrate, limits;
  };
  const Case cases[] = {
      {590, 1280, 30, "2265600", "[424800,1]"},
      {1178, 2556, 60, "12000000", "[2250000,1]"}, // clamped high
      {320, 240, 10, "1500000", "[281250,1]"},     // clamped low
  };
  for (const auto& c : cases) {
    script.journal.clear();
    const auto encoder = make(c.width, c.height, c.fps);
    const std::string dimensions = size(c.width, c.height);
    EXPECT_EQ(script.journal, (std::vector<std::string>{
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
    EXPECT_TRUE(encoder->forceKeyFrame());
  }
  EXPECT_EQ(log.lines(), noLines);
}

TEST_F(H264EncoderTest, ARejectedPropertyIsOneWarningAndTheRestStillApply) {
  const std::string keys[] = {"RealTime",       "AllowFrameReordering", "ProfileLevel",
                              "AverageBitRate", "DataRateLimits",       "ExpectedFrameRate",
                              "MaxKeyFrameIntervalDuration"};
  VideoStatus status = -12900;
  for (const auto& key : keys) script.failures["property " + key] = status--;
  const auto encoder = make();
  EXPECT_EQ(std::count_if(script.journal.begin(), script.journal.end(),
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
    std::optional<VideoStatus> status; // absent: status 0 but no session
    std::string error;
    std::vector<std::string> endedAfterwards;
  };
  const Case cases[] = {
      {"createCompressionSession", -12908, "Could not start the H.264 encoder (VideoToolbox status -12908).", {}},
      {"createCompressionSession", std::nullopt, "Could not start the H.264 encoder (VideoToolbox status 0).", {}},
      {"createPixelTransferSession",
       -12904,
       "Could not start the frame scaler (VideoToolbox status -12904).",
       {"session.completeFrames", "session.invalidate"}},
      {"createPixelRotationSession",
       -12907,
       "Could not start the frame rotator (VideoToolbox status -12907).",
       {"session.completeFrames", "session.invalidate", "transfer.invalidate"}},
      {"createPixelRotationSession",
       std::nullopt,
       "Could not start the frame rotator (VideoToolbox status 0).",
       {"session.completeFrames", "session.invalidate", "transfer.invalidate"}},
  };
  for (const auto& c : cases) {
    script = Script{};
    if (c.status) {
      script.failures[c.call] = *c.status;
    } else {
      script.empties.insert(c.call);
    }
    try {
      H264Encoder::create(video, 640, 480, 30, 1);
      ADD_FAILURE() << c.call << " did not throw";
    } catch (const HelperError& error) {
      EXPECT_EQ(error.description(), c.error);
    }
    const auto at = std::find_if(script.journal.begin(), script.journal.end(),
                                 [&](const std::string& entry) { return entry.starts_with(c.call); });
    ASSERT_NE(at, script.journal.end()) << c.call;
    EXPECT_EQ(std::vector<std::string>(at + 1, script.journal.end()), c.endedAfterwards) << c.call;
  }
  EXPECT_EQ(log.lines(), noLines);
}

TEST_F(H264EncoderTest, QuarterTurnsChooseTheRotation) {
  struct Case {
    std::int64_t given, stored;
    std::optional<std::string> rotation;
  };
  const Case cases[] = {
      {0, 0, std::nullopt},  {1, 1, "CW90"},         {2, 2, "Rotation_180"}, {3, 3, "CCW90"},
      {4, 0, std::nullopt},  {5, 1, "CW90"},         {-1, 3, "CCW90"},       {-2, 2, "Rotation_180"},
  };
  for (const auto& c : cases) {
    script.journal.clear();
    const auto encoder = make(640, 480, 30, c.given);
    EXPECT_EQ(encoder->quarterTurns(), c.stored) << c.given;
    const auto rotator = std::find(script.journal.begin(), script.journal.end(), "createPixelRotationSession");
    if (!c.rotation) {
      EXPECT_EQ(rotator, script.journal.end()) << c.given;
      continue;
    }
    ASSERT_NE(rotator, script.journal.end()) << c.given;
    EXPECT_EQ(script.journal.back(), "rotation.setProperty Rotation=" + *c.rotation) << c.given;
  }
}

// ---- encode -------------------------------------------------------------------------------

TEST_F(H264EncoderTest, EncodeWrapsScalesAndSubmitsWithTheKeyFrameRequestOnlyWhenAsked) {
  const auto encoder = make(590, 1280);
  script.journal.clear();
  EXPECT_TRUE(encoder->encode(surface, 1000));
  EXPECT_FALSE(encoder->forceKeyFrame());
  EXPECT_TRUE(encoder->encode(surface, 2000));
  encoder->setForceKeyFrame(true);
  EXPECT_TRUE(encoder->encode(surface, std::uint64_t{1} << 40));
  const std::vector<std::string> oneFrame = {"wrap 1170x2532", "pool.create", "transfer 1170x2532 -> 590x1280"};
  std::vector<std::string> expected;
  for (const auto& submission : {"session.encode 590x1280 at 1000 key", "session.encode 590x1280 at 2000",
                                 "session.encode 590x1280 at 1099511627776 key"}) {
    expected.insert(expected.end(), oneFrame.begin(), oneFrame.end());
    expected.push_back(submission);
  }
  EXPECT_EQ(script.journal, expected);
  EXPECT_EQ(log.lines(), noLines);
}

TEST_F(H264EncoderTest, AFrameThatCannotBeSubmittedIsSkippedWithAtMostOneWarning) {
  struct Case {
    std::string call;
    VideoStatus status; // 0: the call gives status 0 and nothing
    std::vector<std::string> lines;
    bool keyFrameStillForced;
  };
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
    StderrCapture caseLog;
    script = Script{};
    const auto encoder = make(2532, 1170, 30, 1);
    if (c.status) {
      script.failures[c.call] = c.status;
    } else {
      script.empties.insert(c.call);
    }
    EXPECT_FALSE(encoder->encode(surface, 7)) << c.call;
    EXPECT_TRUE(video.session->submissions.empty()) << c.call;
    EXPECT_EQ(encoder->forceKeyFrame(), c.keyFrameStillForced) << c.call;
    EXPECT_EQ(caseLog.lines(), c.lines) << c.call;

    // Nothing is left behind: the next frame goes through, still as the key frame if it was not submitted.
    script.failures.clear();
    script.empties.clear();
    EXPECT_TRUE(encoder->encode(surface, 8)) << c.call;
    EXPECT_EQ(video.session->submissions.back().forceKeyFrame, c.keyFrameStillForced) << c.call;
  }
}

TEST_F(H264EncoderTest, TheRotationTargetIsReusedWhileTheSourceSizeStays) {
  struct Case {
    std::int64_t quarterTurns;
    std::string target;
  };
  for (const auto& c : {Case{1, "2532x1170"}, Case{3, "2532x1170"}, Case{2, "1170x2532"}}) {
    script = Script{};
    const auto encoder = make(1280, 590, 30, c.quarterTurns);
    const SurfaceRef other = std::make_shared<FakeSurface>(1000, 2000);
    for (const auto& source : {surface, surface, other, other, surface}) ASSERT_TRUE(encoder->encode(source, 1));
    std::vector<std::string> allocations;
    for (const auto& entry : script.journal) {
      if (entry.starts_with("createPixelBuffer")) allocations.push_back(entry);
    }
    const std::string otherTarget = c.quarterTurns == 2 ? "1000x2000" : "2000x1000";
    EXPECT_EQ(allocations, (std::vector<std::string>{"createPixelBuffer " + c.target + " bgra",
                                                     "createPixelBuffer " + otherTarget + " bgra",
                                                     "createPixelBuffer " + c.target + " bgra"}));
    const auto& targets = video.rotation->targets;
    EXPECT_EQ(targets[0], targets[1]);
    EXPECT_EQ(targets[2], targets[3]);
    EXPECT_NE(targets[1], targets[2]);
    EXPECT_NE(std::find(script.journal.begin(), script.journal.end(),
                        "transfer " + c.target + " -> 1280x590"),
              script.journal.end());
  }
}

TEST_F(H264EncoderTest, InvalidateCompletesFramesEndsEverySessionOnceAndStopsEncoding) {
  auto encoder = make(640, 480, 30, 2);
  script.journal.clear();
  encoder->invalidate();
  const std::vector<std::string> ended = {"session.completeFrames", "session.invalidate", "transfer.invalidate",
                                          "rotation.invalidate"};
  EXPECT_EQ(script.journal, ended);
  encoder->invalidate();
  EXPECT_FALSE(encoder->encode(surface, 1));
  encoder.reset();
  EXPECT_EQ(script.journal, ended);

  script.journal.clear();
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
  video.session->submissions[0].output(-12912, std::make_shared<FakeSample>(SampleRecipe{}));
  video.session->submissions[1].output(videoStatus::ok, nullptr);
  EXPECT_TRUE(frames.empty());
  EXPECT_EQ(log.lines(), (std::vector<std::string>{warn("Encoding a frame failed (status -12912)."),
                                                   warn("Encoding a frame failed (status 0).")}));
}

TEST_F(H264EncoderTest, OutputAfterTheEncoderIsGoneDoesNothing) {
  auto encoder = make();
  ASSERT_TRUE(encoder->encode(surface, 1));
  const auto output = video.session->submissions[0].output;
  encoder.reset();
  output(videoStatus::ok, std::make_shared<FakeSample>(SampleRecipe{}));
  output(-1, nullptr);
  EXPECT_TRUE(frames.empty());
  EXPECT_EQ(log.lines(), noLines);
}

TEST_F(H264EncoderTest, ExtractionTurnsSamplesIntoFramesOrDropsThemWithTheirReason) {
  const Bytes sps{0x67, 0x64, 0x00, 0x28, 0xAC}, pps{0x68, 0xEE}, extra{0x6E, 0x01};
  const Bytes description{0x01, 0x64, 0x00, 0x28, 0xFF, 0xE1, 0x00, 0x05, 0x67, 0x64, 0x00,
                          0x28, 0xAC, 0x01, 0x00, 0x02, 0x68, 0xEE};
  const auto startCoded = [](std::initializer_list<Bytes> units) {
    Bytes out;
    for (const auto& unit : units) {
      out.insert(out.end(), {0, 0, 0, 1});
      out.insert(out.end(), unit.begin(), unit.end());
    }
    return out;
  };
  const Bytes slice{0x65, 0x88};
  const std::string noSets = warn("Encoder output had no SPS/PPS; frame dropped.");
  const std::string unreadable = warn("Could not read an encoded frame; dropped.");
  struct Case {
    std::string name;
    SampleRecipe sample;
    std::optional<Bytes> annexB; // absent: no frame
    bool keyFrame = true;
    std::vector<std::string> lines = {};
  };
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
  const auto encoder = make();
  for (const auto& c : cases) {
    frames.clear();
    StderrCapture caseLog;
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
    EXPECT_EQ(frame.description, description) << c.name;
    EXPECT_EQ(timestamp, 1234567u) << c.name;
  }
}

TEST_F(H264EncoderTest, WithoutAFrameHandlerOutputIsDiscardedSilently) {
  const auto encoder = H264Encoder::create(video, 640, 480, 30, 0);
  encodeAndAnswer(*encoder, {});
  EXPECT_TRUE(frames.empty());
  EXPECT_EQ(log.lines(), noLines);
}
