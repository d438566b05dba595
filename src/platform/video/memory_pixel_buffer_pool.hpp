#pragma once

#include "core/bytes.hpp"
#include "platform/pixel_buffer.hpp"

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace vemra::platform::video {

// Hands out buffers of one size and format; a released buffer's memory goes
// back to the pool (while the pool lives) and serves the next request.
class MemoryPixelBufferPool final : public PixelBufferPool, public std::enable_shared_from_this<MemoryPixelBufferPool> {
public:
  static std::shared_ptr<MemoryPixelBufferPool> make(std::int64_t width, std::int64_t height, PixelFormat format);

  Created<PixelBufferRef> createPixelBuffer() override;

private:
  MemoryPixelBufferPool(std::int64_t width, std::int64_t height, PixelFormat format);
  Bytes takeFree();
  void recycle(Bytes storage);

  const std::int64_t width_;
  const std::int64_t height_;
  const PixelFormat format_;
  std::mutex mutex_;
  std::vector<Bytes> free_;
};

} // namespace vemra::platform::video
