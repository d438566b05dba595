#pragma once

#include "helper/encoded_frame.hpp"
#include "platform/video_toolbox.hpp"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

namespace vemra {

// Turns screen surfaces into H.264 of one size and one orientation: each
// picture is turned upright (when it has to be), scaled and converted into an
// encoder input buffer and submitted. Encoded frames come back through
// onFrame on the platform's output thread.
//
// The owner makes it, calls encode and invalidate and sets forceKeyFrame from
// one serial queue; there is no lock.
class H264Encoder : public std::enable_shared_from_this<H264Encoder> {
public:
  using FrameHandler = std::function<void(EncodedFrame frame, std::uint64_t timestampMicros)>;

  // `quarterTurns` clockwise quarter turns make the native picture upright;
  // width x height is the upright output size. Every frame encoded goes to
  // `onFrame`. Throws HelperError when a session cannot be started.
  static std::shared_ptr<H264Encoder> create(platform::VideoToolbox& video, std::int64_t width, std::int64_t height,
                                             std::int64_t fps, std::int64_t quarterTurns, FrameHandler onFrame);
  ~H264Encoder();
  H264Encoder(const H264Encoder&) = delete;
  H264Encoder& operator=(const H264Encoder&) = delete;

  std::int64_t width() const { return width_; }
  std::int64_t height() const { return height_; }
  std::int64_t quarterTurns() const { return quarterTurns_; }

  // True at creation: the first frame is asked for as a key frame.
  bool forceKeyFrame() const { return forceKeyFrame_; }
  void setForceKeyFrame(bool force) { forceKeyFrame_ = force; }

  // True while a submitted frame has not come back: a picture taken now would
  // wait for it and be older when shown than one taken once it is back.
  bool busy() const { return framesInFlight_ > 0; }

  // True when the surface was submitted; false when it was skipped or failed
  // (with at most one warn line).
  bool encode(const platform::SurfaceRef& surface, std::uint64_t timestampMicros);
  // Completes every pending frame (their output still reaches onFrame), then
  // ends the sessions for good. Calling it again does nothing.
  void invalidate();

private:
  H264Encoder(platform::VideoToolbox& video, std::int64_t width, std::int64_t height, std::int64_t quarterTurns,
              FrameHandler onFrame);
  void startSession(std::int64_t fps);
  void setSessionProperties(std::int64_t fps);
  void startScaler();
  void startRotator();
  platform::PixelBufferRef rotatedBuffer(const platform::PixelBuffer& source);
  void output(platform::VideoStatus status, const platform::SampleBuffer* sample, std::uint64_t timestampMicros);
  void emit(const platform::SampleBuffer& sample, std::uint64_t timestampMicros);

  platform::VideoToolbox& video_;
  const std::int64_t width_;
  const std::int64_t height_;
  std::shared_ptr<platform::CompressionSession> session_;
  std::shared_ptr<platform::PixelTransferSession> transfer_;
  std::shared_ptr<platform::PixelRotationSession> rotation_;
  platform::PixelBufferRef rotated_;
  const std::int64_t quarterTurns_;
  const FrameHandler onFrame_;
  bool forceKeyFrame_ = true;
  std::atomic<int> framesInFlight_{0}; // back on the platform's output thread
};

} // namespace vemra
