/*
 * Lays out the planes of a picture one after another in a single block of bytes and hands out
 * pointers into it. The size is checked first, then the layout is computed, then the storage is
 * resized to fit, so a finished buffer has room for all its planes. Taking the storage away leaves
 * the layout behind, and plane pointers must not be used after that.
 */
#include "platform/video/memory_pixel_buffer.hpp"

namespace vemra::platform::video {
namespace {

// Rows start on 64-byte boundaries so the SIMD kernels take their fast paths.
std::size_t alignedRow(std::int64_t bytes) { return (static_cast<std::size_t>(bytes) + 63) & ~std::size_t{63}; }

} // namespace

MemoryPixelBuffer::Layout MemoryPixelBuffer::layoutOf(std::int64_t width, std::int64_t height, PixelFormat format) {
  Layout layout;
  const auto addPlane = [&layout](std::int64_t planeWidth, std::int64_t planeHeight, std::int64_t bytesPerPixel) {
    const int i = layout.planes++;
    layout.offset[i] = layout.size;
    // Rounds the row up to a multiple of 64: 30 BGRA pixels need 120 bytes and get 128.
    layout.bytesPerRow[i] = alignedRow(planeWidth * bytesPerPixel);
    layout.width[i] = planeWidth;
    layout.height[i] = planeHeight;
    // The next plane starts where this one ends. For I420 at 5x3, Y takes 3 rows of 64 bytes, so U
    // starts at 192, V at 320, and the total is 448.
    layout.size += layout.bytesPerRow[i] * static_cast<std::size_t>(planeHeight);
  };
  switch (format) {
  case PixelFormat::bgra: addPlane(width, height, 4); break;
  case PixelFormat::i420:
    addPlane(width, height, 1);
    // Chroma sides round up so that an odd last column or row still has a sample: a width of 5
    // gives 3.
    addPlane((width + 1) / 2, (height + 1) / 2, 1);
    addPlane((width + 1) / 2, (height + 1) / 2, 1);
    break;
  }
  return layout;
}

std::unique_ptr<MemoryPixelBuffer> MemoryPixelBuffer::make(std::int64_t width, std::int64_t height,
                                                           PixelFormat format) {
  return make(width, height, format, Bytes{});
}

std::unique_ptr<MemoryPixelBuffer> MemoryPixelBuffer::make(std::int64_t width, std::int64_t height, PixelFormat format,
                                                           Bytes storage) {
  // Refused before any arithmetic on the sides. At the limit a BGRA picture is 65536 bytes by
  // 16384 rows, which is 1 GiB.
  if (width <= 0 || height <= 0 || width > maxPictureSide || height > maxPictureSide) return nullptr;
  const Layout layout = layoutOf(width, height, format);
  storage.resize(layout.size);
  return std::unique_ptr<MemoryPixelBuffer>(new MemoryPixelBuffer(width, height, format, layout, std::move(storage)));
}

MemoryPixelBuffer::MemoryPixelBuffer(std::int64_t width, std::int64_t height, PixelFormat format, Layout layout,
                                     Bytes storage)
    : width_(width), height_(height), format_(format), layout_(layout), storage_(std::move(storage)) {}

PixelPlane MemoryPixelBuffer::plane(int index) const {
  if (index < 0 || index >= layout_.planes) return {};
  return {storage_.data() + layout_.offset[index], layout_.bytesPerRow[index], layout_.width[index],
          layout_.height[index]};
}

std::uint8_t* MemoryPixelBuffer::mutablePlane(int index) {
  if (index < 0 || index >= layout_.planes) return nullptr;
  return storage_.data() + layout_.offset[index];
}

} // namespace vemra::platform::video
