/*
 * Rotates a BGRA picture by a quarter or half turn into a buffer the caller supplies, using
 * libyuv. The rotation property picks the mode, which stays in force for later images until it is
 * set again. Once the session is invalidated, both calls are refused.
 */
#include "platform/video/yuv_rotation_session.hpp"

#include "platform/video/bgra_reading.hpp"
#include "platform/video/memory_pixel_buffer.hpp"

#include <libyuv/rotate_argb.h>

namespace vemra::platform::video {

VideoStatus YuvRotationSession::setProperty(std::string_view key, const PropertyValue& value) {
  if (invalidated_) return videoStatus::invalidSession;
  if (key != pixelRotationProperty::rotation) return videoStatus::propertyNotSupported;
  const auto* name = std::get_if<std::string>(&value);
  if (!name) return videoStatus::parameterError;
  if (*name == rotation::clockwise90) {
    mode_ = libyuv::kRotate90;
  } else if (*name == rotation::half) {
    mode_ = libyuv::kRotate180;
  } else if (*name == rotation::counterClockwise90) {
    mode_ = libyuv::kRotate270;
  } else {
    // An unknown name leaves the earlier mode in place.
    return videoStatus::parameterError;
  }
  return videoStatus::ok;
}

VideoStatus YuvRotationSession::rotateImage(const PixelBuffer& source, PixelBuffer& destination) {
  if (invalidated_) return videoStatus::invalidSession;
  auto* target = dynamic_cast<MemoryPixelBuffer*>(&destination);
  // Kept as a local so that a surface's read lock lasts until the rotation is done.
  const auto reading = BgraReading::of(source);
  if (!target || !reading || target->format() != PixelFormat::bgra) return videoStatus::parameterError;
  const PixelPlane& plane = reading->plane();
  const bool quarter = mode_ == libyuv::kRotate90 || mode_ == libyuv::kRotate270;
  // A quarter turn swaps the sides: 1920x1080 needs a 1080x1920 target. Nothing is scaled or
  // cropped, so the sizes must match exactly.
  if (target->width() != (quarter ? plane.height : plane.width) ||
      target->height() != (quarter ? plane.width : plane.height)) {
    return videoStatus::parameterError;
  }
  // Width and height are those of the source; each side passes its own row length, since padding
  // can differ.
  const int failed = libyuv::ARGBRotate(plane.data, static_cast<int>(plane.bytesPerRow), target->mutablePlane(0),
                                        static_cast<int>(target->plane(0).bytesPerRow), static_cast<int>(plane.width),
                                        static_cast<int>(plane.height), mode_);
  return failed ? videoStatus::parameterError : videoStatus::ok;
}

} // namespace vemra::platform::video
