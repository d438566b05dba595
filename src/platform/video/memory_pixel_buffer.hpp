#pragma once

#include "core/bytes.hpp"
#include "platform/pixel_buffer.hpp"
#include "platform/video/pixel_plane.hpp"

#include <array>
#include <cstdint>
#include <memory>

namespace vemra::platform::video {

// A picture in memory of our own: the buffers the sessions write into.
class MemoryPixelBuffer final : public PixelBuffer {
public:
  // Null when the size is unfit (not positive, or beyond what the sessions take).
  static std::unique_ptr<MemoryPixelBuffer> make(std::int64_t width, std::int64_t height, PixelFormat format);
  // The same, over recycled storage (resized as needed).
  static std::unique_ptr<MemoryPixelBuffer> make(std::int64_t width, std::int64_t height, PixelFormat format,
                                                 Bytes storage);

  std::int64_t width() const override { return width_; }
  std::int64_t height() const override { return height_; }
  PixelFormat format() const override { return format_; }
  // Plane `index` (BGRA: 0; I420: 0 Y, 1 U, 2 V); null data when there is no such plane.
  PixelPlane plane(int index) const;

  std::uint8_t* mutablePlane(int index);
  Bytes takeStorage() { return std::move(storage_); }

private:
  struct Layout {
    int planes = 0;
    std::array<std::size_t, 3> offset{};
    std::array<std::size_t, 3> bytesPerRow{};
    std::array<std::int64_t, 3> width{};
    std::array<std::int64_t, 3> height{};
    std::size_t size = 0;
  };
  static Layout layoutOf(std::int64_t width, std::int64_t height, PixelFormat format);
  MemoryPixelBuffer(std::int64_t width, std::int64_t height, PixelFormat format, Layout layout, Bytes storage);

  std::int64_t width_;
  std::int64_t height_;
  PixelFormat format_;
  Layout layout_;
  Bytes storage_;
};

// The sides libyuv and x264 take; larger pictures are refused with a status.
inline constexpr std::int64_t maxPictureSide = 16384;

} // namespace vemra::platform::video
