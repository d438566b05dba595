/*
 * Converts a decoded video frame to packed RGB of the same size with libswscale. The context is
 * created, given the frame's colour details and only then used for the conversion.
 */
#include "stream-checker/rgb_image.hpp"

extern "C" {
#include <libswscale/swscale.h>
}

#include <memory>
#include <stdexcept>

namespace vemra::checker {
namespace {

using ScaleContext = std::unique_ptr<SwsContext, decltype(&sws_freeContext)>;

// libswscale's coefficient table is indexed by the colour-space code H.264
// signals; unknown codes get its default (BT.601).
const int* matrixOf(const AVFrame& frame) {
  const int code = frame.colorspace;
  return sws_getCoefficients(code >= AVCOL_SPC_RGB && code <= AVCOL_SPC_BT2020_CL ? code : SWS_CS_DEFAULT);
}

void useSignalledColour(SwsContext* context, const AVFrame& frame) {
  // Only a range signalled as JPEG counts as full; an unspecified one is treated as limited. The 1
  // passed after the second table asks for full-range RGB output.
  const int fullRange = frame.color_range == AVCOL_RANGE_JPEG ? 1 : 0;
  const int* matrix = matrixOf(frame);
  // Brightness 0, contrast and saturation 1.0 in 16.16 fixed point.
  sws_setColorspaceDetails(context, matrix, fullRange, sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
}

} // namespace

RgbImage RgbImage::fromFrame(const AVFrame& frame) {
  const auto format = static_cast<AVPixelFormat>(frame.format);
  // Source and destination sizes are equal, so the filter flags matter for chroma interpolation
  // and rounding, not for resizing the picture.
  ScaleContext context(sws_getContext(frame.width, frame.height, format, frame.width, frame.height, AV_PIX_FMT_RGB24,
                                      SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr, nullptr, nullptr),
                       &sws_freeContext);
  if (!context) {
    throw std::runtime_error("cannot convert a " + std::to_string(frame.width) + "x" + std::to_string(frame.height) +
                             " picture to RGB");
  }
  useSignalledColour(context.get(), frame);

  RgbImage image{frame.width, frame.height, {}};
  // The casts come before the multiplication so that the product is not computed in int. A 4x2
  // picture takes 24 bytes, with a stride of 12 below.
  image.pixels.resize(static_cast<std::size_t>(frame.width) * static_cast<std::size_t>(frame.height) * 3);
  std::uint8_t* destination[4] = {image.pixels.data(), nullptr, nullptr, nullptr};
  const int destinationStride[4] = {frame.width * 3, 0, 0, 0};
  sws_scale(context.get(), frame.data, frame.linesize, 0, frame.height, destination, destinationStride);
  return image;
}

} // namespace vemra::checker
