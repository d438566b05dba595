/*
 * Keeps a surface's pixels in one byte array and counts read locks through the lifetime of each
 * lock's owner pointer.
 */
#include "support/fake_surface.hpp"

namespace vemra::test {

FakeSurface::FakeSurface(std::int64_t width, std::int64_t height, std::uint32_t seed)
    : width_(width), height_(height), bytesPerRow_(static_cast<std::size_t>(width) * 4 + 64),
      pixels_(bytesPerRow_ * static_cast<std::size_t>(height), 0xff), seed_(seed) {}

std::uint8_t* FakeSurface::pixelAt(std::int64_t x, std::int64_t y) {
  return pixels_.data() + static_cast<std::size_t>(y) * bytesPerRow_ + static_cast<std::size_t>(x) * 4;
}

platform::pixels::SurfaceReadLock FakeSurface::lockForReading() const {
  ++locksTaken_;
  ++locksHeld_;
  // Frees nothing: the deleter only lowers the count, so the surface must outlive its locks.
  return {pixels_.data(), std::shared_ptr<const void>(pixels_.data(), [this](const void*) { --locksHeld_; })};
}

} // namespace vemra::test
