#pragma once

#include "platform/pixel_rotation_session.hpp"

#include <libyuv/rotate.h>

namespace vemra::platform::video {

// Quarter turns of BGRA pictures with libyuv, into a buffer of ours.
class YuvRotationSession final : public PixelRotationSession {
public:
  VideoStatus setProperty(std::string_view key, const PropertyValue& value) override;
  void invalidate() override { invalidated_ = true; }
  VideoStatus rotateImage(const PixelBuffer& source, PixelBuffer& destination) override;

private:
  bool invalidated_ = false;
  libyuv::RotationMode mode_ = libyuv::kRotate0;
};

} // namespace vemra::platform::video
