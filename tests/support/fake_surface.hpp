#pragma once

#include "core/bytes.hpp"
#include "platform/pixels/readable_surface.hpp"

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace vemra::test {

// A BGRA picture in memory whose seed the test moves: white until painted,
// rows padded like a real screen surface's. It counts its read locks.
class FakeSurface final : public platform::pixels::ReadableSurface {
public:
  FakeSurface(std::int64_t width, std::int64_t height, std::uint32_t seed = 1);

  std::int64_t width() const override { return width_; }
  std::int64_t height() const override { return height_; }
  std::size_t bytesPerRow() const override { return bytesPerRow_; }
  platform::pixels::SurfaceReadLock lockForReading() const override;
  std::uint32_t seed() const override { return seed_.load(); }

  // Pixel (x, y) to be painted: B, G, R, A.
  std::uint8_t* pixelAt(std::int64_t x, std::int64_t y);
  void setSeed(std::uint32_t seed) { seed_.store(seed); }
  // Read locks taken so far, and those still held.
  int locksTaken() const { return locksTaken_.load(); }
  int locksHeld() const { return locksHeld_.load(); }

private:
  std::int64_t width_;
  std::int64_t height_;
  std::size_t bytesPerRow_;
  Bytes pixels_;
  std::atomic<std::uint32_t> seed_;
  mutable std::atomic<int> locksTaken_{0};
  mutable std::atomic<int> locksHeld_{0};
};

} // namespace vemra::test
