#pragma once

#include "core/bytes.hpp"
#include "platform/pixel_transfer_session.hpp"

namespace vemra::platform::video {

// Scaling and conversion with libyuv: a BGRA source into a BGRA or I420
// buffer of ours, stretched to fill it. One caller at a time.
class YuvTransferSession final : public PixelTransferSession {
public:
  VideoStatus setProperty(std::string_view key, const PropertyValue& value) override;
  void invalidate() override { invalidated_ = true; }
  VideoStatus transferImage(const PixelBuffer& source, PixelBuffer& destination) override;

private:
  bool invalidated_ = false;
  Bytes scaled_; // the scaled BGRA picture on its way to I420, kept for the next frame
};

} // namespace vemra::platform::video
