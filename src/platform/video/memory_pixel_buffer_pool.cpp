/*
 * Recycles the storage of released pixel buffers, not the buffer objects themselves. A request
 * takes free storage, or an empty one, and wraps it in a new buffer whose deleter brings the bytes
 * back. The mutex guards the free list, since buffers may be released on another thread than the
 * one asking.
 */
#include "platform/video/memory_pixel_buffer_pool.hpp"

#include "platform/video/memory_pixel_buffer.hpp"

#include <new>

namespace vemra::platform::video {

std::shared_ptr<MemoryPixelBufferPool> MemoryPixelBufferPool::make(std::int64_t width, std::int64_t height,
                                                                   PixelFormat format) {
  return std::shared_ptr<MemoryPixelBufferPool>(new MemoryPixelBufferPool(width, height, format));
}

MemoryPixelBufferPool::MemoryPixelBufferPool(std::int64_t width, std::int64_t height, PixelFormat format)
    : width_(width), height_(height), format_(format) {}

Created<PixelBufferRef> MemoryPixelBufferPool::createPixelBuffer() {
  try {
    auto buffer = MemoryPixelBuffer::make(width_, height_, format_, takeFree());
    if (!buffer) return {videoStatus::parameterError, nullptr};
    // Held weakly, so a buffer may outlive the pool; its storage is then freed along with it.
    const std::weak_ptr<MemoryPixelBufferPool> pool = weak_from_this();
    return {videoStatus::ok, PixelBufferRef(buffer.release(), [pool](PixelBuffer* released) {
              // The cast holds because this deleter is attached only to buffers made just above.
              auto* own = static_cast<MemoryPixelBuffer*>(released);
              if (const auto alive = pool.lock()) alive->recycle(own->takeStorage());
              delete own;
            })};
  } catch (const std::bad_alloc&) {
    return {videoStatus::allocationFailed, nullptr};
  }
}

Bytes MemoryPixelBufferPool::takeFree() {
  const std::lock_guard lock(mutex_);
  // Empty storage makes the buffer allocate its full size.
  if (free_.empty()) return {};
  Bytes storage = std::move(free_.back());
  free_.pop_back();
  return storage;
}

void MemoryPixelBufferPool::recycle(Bytes storage) {
  const std::lock_guard lock(mutex_);
  free_.push_back(std::move(storage));
}

} // namespace vemra::platform::video
