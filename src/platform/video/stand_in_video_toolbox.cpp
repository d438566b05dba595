/*
 * Connects the video toolbox interface to the sessions and buffers of this directory. It keeps no
 * state of its own: each call checks what it must, builds a new object and returns it with a
 * status, or a null object with an error. Callers reach it through one shared instance.
 */
#include "platform/video_toolbox.hpp"

#include "platform/video/bgra_reading.hpp"
#include "platform/video/memory_pixel_buffer.hpp"
#include "platform/video/surface_pixel_buffer.hpp"
#include "platform/video/x264_compression_session.hpp"
#include "platform/video/yuv_rotation_session.hpp"
#include "platform/video/yuv_transfer_session.hpp"

#include <memory>
#include <new>

namespace vemra::platform {
namespace {

// The video platform of this machine: x264 and libyuv.
class StandInVideoToolbox final : public VideoToolbox {
public:
  Created<std::shared_ptr<CompressionSession>>
  createCompressionSession(std::int32_t width, std::int32_t height, CodecType codec,
                           const EncoderSpecification& specification) override {
    // The only encoder here is x264's low-latency one.
    if (codec != CodecType::h264 || !specification.enableLowLatencyRateControl) {
      return {videoStatus::couldNotFindVideoEncoder, nullptr};
    }
    // The limits on the size are checked by the session itself.
    return video::X264CompressionSession::make(width, height);
  }

  Created<std::shared_ptr<PixelTransferSession>> createPixelTransferSession() override {
    return {videoStatus::ok, std::make_shared<video::YuvTransferSession>()};
  }

  Created<std::shared_ptr<PixelRotationSession>> createPixelRotationSession() override {
    return {videoStatus::ok, std::make_shared<video::YuvRotationSession>()};
  }

  Created<PixelBufferRef> createPixelBufferWithSurface(SurfaceRef surface) override {
    // Null for a missing surface and for one whose pixels cannot be read here; both are refused
    // below.
    auto readable = std::dynamic_pointer_cast<const pixels::ReadableSurface>(std::move(surface));
    // Only the shape is tested, so the data pointer is left null and no read lock is needed yet.
    if (!readable || !video::readableShape({nullptr, readable->bytesPerRow(), readable->width(), readable->height()})) {
      return {videoStatus::parameterError, nullptr};
    }
    return {videoStatus::ok, std::make_shared<video::SurfacePixelBuffer>(std::move(readable))};
  }

  Created<PixelBufferRef> createPixelBuffer(std::int64_t width, std::int64_t height, PixelFormat format) override {
    // Running out of memory becomes a status here. The conversion to a shared reference also
    // allocates, so it stays inside the try.
    try {
      auto buffer = video::MemoryPixelBuffer::make(width, height, format);
      if (!buffer) return {videoStatus::parameterError, nullptr};
      return {videoStatus::ok, std::move(buffer)};
    } catch (const std::bad_alloc&) {
      return {videoStatus::allocationFailed, nullptr};
    }
  }
};

} // namespace

VideoToolbox& videoToolbox() {
  // Built at the first call; the language makes that happen once even when several threads call
  // together.
  static StandInVideoToolbox instance;
  return instance;
}

} // namespace vemra::platform
