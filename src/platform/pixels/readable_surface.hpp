#pragma once

#include "platform/surface.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>

namespace vemra::platform::pixels {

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

  // The picture, rows ReadableSurface::bytesPerRow() apart.
  const std::uint8_t* pixels() const { return pixels_; }

private:
  const std::uint8_t* pixels_;
  std::shared_ptr<const void> hold_;
};

// A surface whose pixels this backend's own video and image parts read, as
// a Mac's encoder and renderer read an IOSurface's: the helper never does.
// 4 bytes per pixel, rows bytesPerRow() apart.
class ReadableSurface : public Surface {
public:
  virtual std::size_t bytesPerRow() const = 0;
  // Holds the current picture still for reading; never fails. Hold it for
  // one reading only: the screen shows no new picture in its place meanwhile.
  virtual SurfaceReadLock lockForReading() const = 0;
};

} // namespace vemra::platform::pixels
