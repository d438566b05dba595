#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>

namespace vemra::platform {

// The pixels of a surface held for reading: while this lives the screen
// draws no change into them. Move-only; holds nothing once moved from.
class SurfaceReadLock {
public:
  // `hold` keeps the pixels as they are until it is let go.
  SurfaceReadLock(const std::uint8_t* pixels, std::shared_ptr<const void> hold)
      : pixels_(pixels), hold_(std::move(hold)) {}
  SurfaceReadLock(SurfaceReadLock&& other) noexcept
      : pixels_(std::exchange(other.pixels_, nullptr)), hold_(std::move(other.hold_)) {}
  SurfaceReadLock& operator=(SurfaceReadLock&& other) noexcept {
    pixels_ = std::exchange(other.pixels_, nullptr);
    hold_ = std::move(other.hold_);
    return *this;
  }

  // The picture, rows Surface::bytesPerRow() apart.
  const std::uint8_t* pixels() const { return pixels_; }

private:
  const std::uint8_t* pixels_;
  std::shared_ptr<const void> hold_;
};

// A picture the screen shows: BGRA, 4 bytes per pixel, rows bytesPerRow()
// apart, in the device's native portrait size. Its pixels are read only
// under a read lock, as a live screen surface must be. Abstract so the video
// path and the screenshot can be tested with pictures made in memory.
class Surface {
public:
  virtual ~Surface() = default;
  virtual std::int64_t width() const = 0;
  virtual std::int64_t height() const = 0;
  virtual std::size_t bytesPerRow() const = 0;
  // Holds the current picture still for reading; never fails. Hold it for
  // one reading only: the screen shows no new picture in its place meanwhile.
  virtual SurfaceReadLock lockForReading() const = 0;
  // Changes whenever the contents change.
  virtual std::uint32_t seed() const = 0;
};

using SurfaceRef = std::shared_ptr<Surface>;

} // namespace vemra::platform
