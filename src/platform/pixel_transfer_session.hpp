#pragma once

#include "platform/pixel_buffer.hpp"
#include "platform/video_session.hpp"

#include <string_view>

namespace vemra::platform {

namespace pixelTransferProperty {
inline constexpr std::string_view scalingMode = "ScalingMode"; // a scaling mode name
} // namespace pixelTransferProperty

namespace scalingMode {
// The whole source is stretched to fill the destination: no cropping, no bars.
inline constexpr std::string_view normal = "Normal";
} // namespace scalingMode

// Scales a picture to another buffer's size and converts it to that buffer's format.
class PixelTransferSession : public VideoSession {
public:
  // 0, or a non-zero status when the formats cannot be converted or the session ended.
  virtual VideoStatus transferImage(const PixelBuffer& source, PixelBuffer& destination) = 0;
};

} // namespace vemra::platform
