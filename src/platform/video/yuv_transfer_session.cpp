/*
 * Copies, scales or converts a BGRA picture into a buffer in memory through libyuv. A BGRA target
 * is filled directly, an I420 target of the source's size is converted in one pass, and an I420
 * target of another size goes through an intermediate BGRA picture. The storage of that picture
 * returns to scaled_ after each such transfer, which is why calls must not overlap. Once the
 * session is invalidated, both entry points refuse before looking at their arguments.
 */
#include "platform/video/yuv_transfer_session.hpp"

#include "platform/video/bgra_reading.hpp"
#include "platform/video/memory_pixel_buffer.hpp"

#include <libyuv/convert_from_argb.h>
#include <libyuv/planar_functions.h>
#include <libyuv/scale_argb.h>

#include <new>

namespace vemra::platform::video {
namespace {

// libyuv's "ARGB" is B, G, R, A in memory: the screen's BGRA.
int toBgra(const PixelPlane& source, MemoryPixelBuffer& destination) {
  const PixelPlane target = destination.plane(0);
  const auto stride = static_cast<int>(target.bytesPerRow);
  // Equal sizes need no filter, so the rows are only copied. Otherwise the box filter averages the
  // source pixels behind each target pixel, which keeps thin lines and text legible when
  // shrinking.
  if (source.width == target.width && source.height == target.height) {
    return libyuv::ARGBCopy(source.data, static_cast<int>(source.bytesPerRow), destination.mutablePlane(0), stride,
                            static_cast<int>(target.width), static_cast<int>(target.height));
  }
  return libyuv::ARGBScale(source.data, static_cast<int>(source.bytesPerRow), static_cast<int>(source.width),
                           static_cast<int>(source.height), destination.mutablePlane(0), stride,
                           static_cast<int>(target.width), static_cast<int>(target.height), libyuv::kFilterBox);
}

// BT.601 limited range, which is what the encoder signals.
int toI420(const std::uint8_t* bgra, int bytesPerRow, MemoryPixelBuffer& destination) {
  const PixelPlane y = destination.plane(0), u = destination.plane(1), v = destination.plane(2);
  // Only the luma size is passed: libyuv derives the chroma size by halving and rounding up, so a
  // 5x3 picture fills 3x2 samples in each of the U and V planes.
  return libyuv::ARGBToI420(bgra, bytesPerRow, destination.mutablePlane(0), static_cast<int>(y.bytesPerRow),
                            destination.mutablePlane(1), static_cast<int>(u.bytesPerRow), destination.mutablePlane(2),
                            static_cast<int>(v.bytesPerRow), static_cast<int>(y.width), static_cast<int>(y.height));
}

} // namespace

VideoStatus YuvTransferSession::setProperty(std::string_view key, const PropertyValue& value) {
  if (invalidated_) return videoStatus::invalidSession;
  if (key != pixelTransferProperty::scalingMode) return videoStatus::propertyNotSupported;
  // Nothing is stored, because stretching to fill is the one mode there is. A value of another
  // type makes get_if return null and ends as parameterError, like an unknown mode name.
  const auto* mode = std::get_if<std::string>(&value);
  return mode && *mode == scalingMode::normal ? videoStatus::ok : videoStatus::parameterError;
}

VideoStatus YuvTransferSession::transferImage(const PixelBuffer& source, PixelBuffer& destination) {
  if (invalidated_) return videoStatus::invalidSession;
  // The helpers write through mutablePlane, so the target has to be a MemoryPixelBuffer; another
  // kind gives null here and is refused before a pixel is touched.
  auto* target = dynamic_cast<MemoryPixelBuffer*>(&destination);
  const auto reading = BgraReading::of(source);
  if (!target || !reading) return videoStatus::parameterError;
  const PixelPlane& plane = reading->plane();

  if (target->format() == PixelFormat::bgra) {
    return toBgra(plane, *target) == 0 ? videoStatus::ok : videoStatus::parameterError;
  }
  if (plane.width == target->width() && plane.height == target->height()) {
    return toI420(plane.data, static_cast<int>(plane.bytesPerRow), *target) == 0 ? videoStatus::ok
                                                                                 : videoStatus::parameterError;
  }
  // Scaling in BGRA first touches the fewest bytes when shrinking a screen.
  const auto scaled = MemoryPixelBuffer::make(target->width(), target->height(), PixelFormat::bgra, std::move(scaled_));
  if (!scaled) return videoStatus::allocationFailed;
  // The conversion runs only if scaling returned 0, so a half-made picture never reaches the
  // target.
  const bool done = toBgra(plane, *scaled) == 0 &&
                    toI420(scaled->plane(0).data, static_cast<int>(scaled->plane(0).bytesPerRow), *target) == 0;
  // Taken back only after toI420 has read the pixels, and before the result is judged, so a failed
  // frame keeps the allocation for the next one too.
  scaled_ = scaled->takeStorage();
  return done ? videoStatus::ok : videoStatus::parameterError;
}

} // namespace vemra::platform::video
