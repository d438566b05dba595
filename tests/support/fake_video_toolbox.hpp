#pragma once

// A video platform made in memory, for tests of everything that encodes: the
// compression session "encodes" each frame into a tiny access unit that
// names its timestamp, delivers it on a thread of its own like the
// platform's, and can hold frames in flight; session creation fails on cue.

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

// A picture with a size and a format but no pixels.
class FakePixelBuffer final : public platform::PixelBuffer {
public:
  FakePixelBuffer(std::int64_t width, std::int64_t height, platform::PixelFormat format)
      : width_(width), height_(height), format_(format) {}
  std::int64_t width() const override { return width_; }
  std::int64_t height() const override { return height_; }
  platform::PixelFormat format() const override { return format_; }
  platform::PixelPlane plane(int) const override { return {}; }

private:
  std::int64_t width_;
  std::int64_t height_;
  platform::PixelFormat format_;
};

struct FakeSubmission {
  std::int64_t presentationTimeMicros = 0;
  bool forceKeyFrame = false;
  std::int64_t width = 0; // of the buffer submitted
  std::int64_t height = 0;
};

class FakeCompressionSession final : public platform::CompressionSession {
public:
  // The parameter sets every sample carries.
  static const Bytes sps;
  static const Bytes pps;

  FakeCompressionSession(std::int32_t width, std::int32_t height);
  ~FakeCompressionSession() override;

  platform::VideoStatus setProperty(std::string_view key, const platform::PropertyValue& value) override;
  void invalidate() override;
  platform::VideoStatus prepareToEncodeFrames() override { return platform::videoStatus::ok; }
  std::shared_ptr<platform::PixelBufferPool> pixelBufferPool() override;
  // A frame comes out as a key frame when asked to, unless nonKeyFrames says otherwise.
  platform::VideoStatus encodeFrame(platform::PixelBufferRef buffer, std::int64_t presentationTimeMicros,
                                    bool forceKeyFrame, platform::EncodeOutputHandler output) override;
  // Delivers held frames too.
  platform::VideoStatus completeFrames() override;

  // While held, submitted frames wait in the session (in flight).
  void holdOutput(bool hold);
  // The next `count` frames come out without being key frames, whatever was asked.
  void nonKeyFrames(int count);
  // Waits until every frame submitted so far has been handed out; false when
  // that takes unreasonably long (or frames are held).
  bool waitIdle();

  std::int32_t width() const { return width_; }
  std::int32_t height() const { return height_; }
  bool invalidated() const;
  std::vector<FakeSubmission> submissions() const;
  std::map<std::string, platform::PropertyValue, std::less<>> properties() const;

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
  mutable std::mutex lock_;
  std::condition_variable changed_;
  std::deque<Pending> pending_;
  std::vector<FakeSubmission> submissions_;
  std::map<std::string, platform::PropertyValue, std::less<>> properties_;
  std::size_t delivered_ = 0;
  int nonKeyFrames_ = 0;
  bool hold_ = false;
  int flushing_ = 0;
  bool invalidated_ = false;
  bool ending_ = false;
  std::thread output_; // last: it uses everything above
};

// Sessions and buffers that always work, except session creation on cue.
// Everything made is kept, so a test can look at it afterwards.
class FakeVideoToolbox final : public platform::VideoToolbox {
public:
  platform::Created<std::shared_ptr<platform::CompressionSession>> createCompressionSession(
      std::int32_t width, std::int32_t height, platform::CodecType codec,
      const platform::EncoderSpecification& specification) override;
  platform::Created<std::shared_ptr<platform::PixelTransferSession>> createPixelTransferSession() override;
  platform::Created<std::shared_ptr<platform::PixelRotationSession>> createPixelRotationSession() override;
  platform::Created<platform::PixelBufferRef> createPixelBufferWithSurface(platform::SurfaceRef surface) override;
  platform::Created<platform::PixelBufferRef> createPixelBuffer(std::int64_t width, std::int64_t height,
                                                                platform::PixelFormat format) override;

  // Compression sessions are refused with this status; nullopt: they are made.
  void failCompressionSessions(std::optional<platform::VideoStatus> status);
  // Applied to every compression session made from now on.
  void holdOutput(bool hold);
  void nonKeyFrames(int count);

  std::vector<std::shared_ptr<FakeCompressionSession>> sessions() const;
  // The rotation property of every rotation session made, in order ("" when never set).
  std::vector<std::string> rotations() const;
  // Waits until every session has handed out all its frames.
  bool waitIdle() const;

private:
  class Rotation;
  mutable std::mutex lock_;
  std::optional<platform::VideoStatus> sessionFailure_;
  bool hold_ = false;
  int nonKeyFrames_ = 0;
  std::vector<std::shared_ptr<FakeCompressionSession>> sessions_;
  std::vector<std::shared_ptr<Rotation>> rotations_;
};

} // namespace vemra::test
