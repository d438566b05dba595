#pragma once

#include "platform/compression_session.hpp"
#include "platform/pixel_buffer.hpp"
#include "platform/pixel_rotation_session.hpp"
#include "platform/pixel_transfer_session.hpp"
#include "platform/surface.hpp"

#include <cstdint>
#include <memory>

namespace vemra::platform {

// The video platform: where sessions and pixel buffers come from. Abstract so
// the encoder's every failure can be produced on purpose in tests.
class VideoToolbox {
public:
  virtual ~VideoToolbox() = default;
  // A session for `codec` meeting `specification`; a non-zero status otherwise.
  virtual Created<std::shared_ptr<CompressionSession>>
  createCompressionSession(std::int32_t width, std::int32_t height, CodecType codec,
                           const EncoderSpecification& specification) = 0;
  virtual Created<std::shared_ptr<PixelTransferSession>> createPixelTransferSession() = 0;
  virtual Created<std::shared_ptr<PixelRotationSession>> createPixelRotationSession() = 0;
  // A BGRA buffer over the surface's own pixels, no copy; it keeps the surface alive.
  virtual Created<PixelBufferRef> createPixelBufferWithSurface(SurfaceRef surface) = 0;
  // A new buffer of the given size and format; a non-zero status for an unfit size.
  virtual Created<PixelBufferRef> createPixelBuffer(std::int64_t width, std::int64_t height, PixelFormat format) = 0;
};

// The video platform of this machine.
VideoToolbox& videoToolbox();

} // namespace vemra::platform
