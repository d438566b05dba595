#pragma once

// A video platform made in memory, for tests of everything that encodes.
// Every call it serves is written in a journal, in words ("session.encode
// 590x1280 at 1000 key", "transfer 1170x2532 -> 590x1280"), and any call can
// be made to fail on cue by the first word of its entry ("session.encode",
// "transfer", "property RealTime" for a session property). The compression
// session "encodes" each frame into a tiny access unit that names its
// timestamp and delivers it on a thread of its own, like the platform's; it
// can hold frames in flight, for the test to answer with samples of its own.

#include "core/bytes.hpp"
#include "platform/video_toolbox.hpp"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace vemra::test {

// The journal and the cues, shared by the toolbox and everything it made.
class FakeVideoScript {
public:
  void record(std::string entry);
  // The status the call answers with: absent unless it was told to fail.
  std::optional<platform::VideoStatus> cue(const std::string& call) const;
  void fail(std::string call, platform::VideoStatus status);
  void clearFailures();
  std::vector<std::string> journal() const;
  void clearJournal();

private:
  mutable std::mutex lock_;
  std::vector<std::string> journal_;
  std::map<std::string, platform::VideoStatus, std::less<>> failures_;
};

// A picture with a size and a format but no pixels.
class FakePixelBuffer final : public platform::PixelBuffer {
public:
  FakePixelBuffer(std::int64_t width, std::int64_t height, platform::PixelFormat format)
      : width_(width), height_(height), format_(format) {}
  std::int64_t width() const override { return width_; }
  std::int64_t height() const override { return height_; }
  platform::PixelFormat format() const override { return format_; }

private:
  std::int64_t width_;
  std::int64_t height_;
  platform::PixelFormat format_;
};

// What every session has: journalled properties, kept for the test, and an end.
template <class Interface>
class FakeSession : public Interface {
public:
  FakeSession(std::shared_ptr<FakeVideoScript> script, std::string name)
      : script_(std::move(script)), name_(std::move(name)) {}

  platform::VideoStatus setProperty(std::string_view key, const platform::PropertyValue& value) override;
  void invalidate() override;

  bool invalidated() const;
  std::map<std::string, platform::PropertyValue, std::less<>> properties() const;

protected:
  const std::shared_ptr<FakeVideoScript> script_;
  const std::string name_;
  mutable std::mutex lock_;
  bool invalidated_ = false;

private:
  std::map<std::string, platform::PropertyValue, std::less<>> properties_;
};

struct FakeSubmission {
  std::int64_t presentationTimeMicros = 0;
  bool forceKeyFrame = false;
  std::int64_t width = 0; // of the buffer submitted
  std::int64_t height = 0;
};

class FakeCompressionSession final : public FakeSession<platform::CompressionSession> {
public:
  // The parameter sets every sample carries.
  inline static const Bytes sps{0x67, 0x64, 0x00, 0x28, 0xAC}; // High profile, level 4.0
  inline static const Bytes pps{0x68, 0xEE};

  FakeCompressionSession(std::shared_ptr<FakeVideoScript> script, std::int32_t width, std::int32_t height);
  ~FakeCompressionSession() override;

  platform::VideoStatus prepareToEncodeFrames() override;
  std::shared_ptr<platform::PixelBufferPool> pixelBufferPool() override;
  // A frame comes out as a key frame when asked to, unless nonKeyFrames says otherwise.
  platform::VideoStatus encodeFrame(platform::PixelBufferRef buffer, std::int64_t presentationTimeMicros,
                                    bool forceKeyFrame, platform::EncodeOutputHandler output) override;
  // Delivers held frames too.
  platform::VideoStatus completeFrames() override;

  // While held, submitted frames wait in the session (in flight).
  void holdOutput(bool hold);
  // The output handler of the oldest held frame, which then counts as
  // delivered: the test answers it; empty when no frame is held.
  platform::EncodeOutputHandler takeHeldOutput();
  // The next `count` frames come out without being key frames, whatever was asked.
  void nonKeyFrames(int count);
  // Waits until every frame submitted so far has been handed out; false when
  // that takes unreasonably long (or frames are held).
  bool waitIdle();

  std::int32_t width() const { return width_; }
  std::int32_t height() const { return height_; }
  // The frames accepted, in order.
  std::vector<FakeSubmission> submissions() const;

private:
  struct Pending {
    std::int64_t presentationTimeMicros;
    bool keyFrame;
    platform::EncodeOutputHandler output;
  };
  void deliverLoop();

  const std::int32_t width_;
  const std::int32_t height_;
  const std::shared_ptr<platform::PixelBufferPool> pool_;
  std::condition_variable changed_;
  std::deque<Pending> pending_;
  std::vector<FakeSubmission> submissions_;
  std::size_t delivered_ = 0;
  int nonKeyFrames_ = 0;
  bool hold_ = false;
  int flushing_ = 0;
  bool ending_ = false;
  std::thread output_; // last: it uses everything above
};

class FakeTransferSession final : public FakeSession<platform::PixelTransferSession> {
public:
  explicit FakeTransferSession(std::shared_ptr<FakeVideoScript> script) : FakeSession(std::move(script), "transfer") {}
  platform::VideoStatus transferImage(const platform::PixelBuffer& source, platform::PixelBuffer& destination) override;
};

class FakeRotationSession final : public FakeSession<platform::PixelRotationSession> {
public:
  explicit FakeRotationSession(std::shared_ptr<FakeVideoScript> script) : FakeSession(std::move(script), "rotation") {}
  platform::VideoStatus rotateImage(const platform::PixelBuffer& source, platform::PixelBuffer& destination) override;

  // The rotation property ("" when never set).
  std::string rotation() const;
  // Every buffer rotated into, in order.
  std::vector<const platform::PixelBuffer*> targets() const;

private:
  std::vector<const platform::PixelBuffer*> targets_;
};

// An encoded sample as a test describes it; by default a key frame of one
// slice with the fake session's parameter sets.
struct FakeSampleRecipe {
  std::optional<Bytes> data = Bytes{0, 0, 0, 2, 0x65, 0x88}; // length-prefixed NAL units; absent: no data buffer
  platform::VideoStatus copyStatus = platform::videoStatus::ok;
  bool hasFormat = true;
  platform::VideoStatus countStatus = platform::videoStatus::ok;
  int nalLength = 4;
  std::vector<std::optional<Bytes>> parameterSets = {FakeCompressionSession::sps, FakeCompressionSession::pps};
  std::optional<bool> notSync = std::nullopt;
};

class FakeSample final : public platform::SampleBuffer, platform::BlockBuffer, platform::FormatDescription {
public:
  explicit FakeSample(FakeSampleRecipe recipe) : recipe_(std::move(recipe)) {}
  const platform::BlockBuffer* dataBuffer() const override { return recipe_.data ? this : nullptr; }
  const platform::FormatDescription* formatDescription() const override { return recipe_.hasFormat ? this : nullptr; }
  std::optional<bool> notSync() const override { return recipe_.notSync; }

private:
  std::size_t dataLength() const override { return recipe_.data->size(); }
  platform::VideoStatus copyDataBytes(std::size_t offset, std::size_t length, std::uint8_t* destination) const override;
  platform::VideoStatus h264ParameterSetCount(std::size_t& count, int& nalUnitHeaderLength) const override;
  platform::Created<std::span<const std::uint8_t>> h264ParameterSet(std::size_t index) const override;

  FakeSampleRecipe recipe_;
};

// Sessions and buffers that work unless told to fail. Everything made is
// kept, so a test can look at it afterwards.
class FakeVideoToolbox final : public platform::VideoToolbox {
public:
  platform::Created<std::shared_ptr<platform::CompressionSession>>
  createCompressionSession(std::int32_t width, std::int32_t height, platform::CodecType codec,
                           const platform::EncoderSpecification& specification) override;
  platform::Created<std::shared_ptr<platform::PixelTransferSession>> createPixelTransferSession() override;
  platform::Created<std::shared_ptr<platform::PixelRotationSession>> createPixelRotationSession() override;
  platform::Created<platform::PixelBufferRef> createPixelBufferWithSurface(platform::SurfaceRef surface) override;
  platform::Created<platform::PixelBufferRef> createPixelBuffer(std::int64_t width, std::int64_t height,
                                                                platform::PixelFormat format) override;

  // From now on the call answers `status` and nothing (0: success, but nothing).
  void fail(std::string call, platform::VideoStatus status) { script_->fail(std::move(call), status); }
  void clearFailures() { script_->clearFailures(); }
  std::vector<std::string> journal() const { return script_->journal(); }
  void clearJournal() { script_->clearJournal(); }

  // Applied to every compression session made from now on.
  void holdOutput(bool hold);
  void nonKeyFrames(int count);

  std::vector<std::shared_ptr<FakeCompressionSession>> sessions() const;
  std::vector<std::shared_ptr<FakeRotationSession>> rotationSessions() const;
  // The rotation property of every rotation session made, in order ("" when never set).
  std::vector<std::string> rotations() const;
  // Waits until every session has handed out all its frames.
  bool waitIdle() const;

private:
  const std::shared_ptr<FakeVideoScript> script_ = std::make_shared<FakeVideoScript>();
  mutable std::mutex lock_;
  bool hold_ = false;
  int nonKeyFrames_ = 0;
  std::vector<std::shared_ptr<FakeCompressionSession>> sessions_;
  std::vector<std::shared_ptr<FakeRotationSession>> rotations_;
};

} // namespace vemra::test
