#pragma once

#include "platform/compression_session.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <thread>

namespace vemra::platform::video {

// An H.264 compression session over x264. Frames are encoded, and their output
// handlers called, on the session's own thread, in submission order. The
// properties are taken when encoding is prepared (or at the first frame);
// after that they are read-only.
class X264CompressionSession final : public CompressionSession {
public:
  // The size must be positive and even (4:2:0 needs whole chroma samples).
  static Created<std::shared_ptr<CompressionSession>> make(std::int32_t width, std::int32_t height);
  ~X264CompressionSession() override;

  VideoStatus setProperty(std::string_view key, const PropertyValue& value) override;
  // Completes every queued frame, then ends the thread. From inside an output
  // handler it cannot wait for itself: the thread finishes the queue on its own.
  void invalidate() override;
  VideoStatus prepareToEncodeFrames() override;
  std::shared_ptr<PixelBufferPool> pixelBufferPool() override;
  // Waits while maxWaitingFrames frames wait behind the one being encoded.
  VideoStatus encodeFrame(PixelBufferRef buffer, std::int64_t presentationTimeMicros, bool forceKeyFrame,
                          EncodeOutputHandler output) override;
  // From inside an output handler this returns at once.
  VideoStatus completeFrames() override;

private:
  static constexpr std::size_t maxWaitingFrames = 1;
  struct State;
  X264CompressionSession(std::int32_t width, std::int32_t height);
  static void run(std::shared_ptr<State> state);
  bool onOwnThread() const { return std::this_thread::get_id() == thread_.get_id(); }

  const std::int32_t width_;
  const std::int32_t height_;
  std::shared_ptr<State> state_; // shared with the thread, which may outlive us
  std::shared_ptr<PixelBufferPool> pool_;
  std::thread thread_;
};

} // namespace vemra::platform::video
