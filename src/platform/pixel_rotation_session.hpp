#pragma once

#include "platform/pixel_buffer.hpp"
#include "platform/video_session.hpp"

#include <string_view>

namespace vemra::platform {

namespace pixelRotationProperty {
inline constexpr std::string_view rotation = "Rotation"; // a rotation name; none rotates by 0
} // namespace pixelRotationProperty

namespace rotation {
inline constexpr std::string_view clockwise90 = "CW90";
inline constexpr std::string_view half = "Rotation_180";
inline constexpr std::string_view counterClockwise90 = "CCW90";
} // namespace rotation

// Turns a picture by the session's rotation into a buffer of the turned size.
class PixelRotationSession : public VideoSession {
public:
  // 0, or a non-zero status when the destination does not have the turned size
  // and the source's format, or the session ended.
  virtual VideoStatus rotateImage(const PixelBuffer& source, PixelBuffer& destination) = 0;
};

} // namespace vemra::platform
