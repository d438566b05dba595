#pragma once

#include "virtual-sim/device_protocol.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace vemra::virtual_sim {

// A screen surface in shared memory (a memfd; see device_protocol.hpp for the
// layout). The device creates one and draws into it; clients map the
// descriptor they were sent. The mapping lives as long as the object.
class SharedSurface {
public:
  // A new, black surface. Throws DeviceError when memory cannot be had.
  static std::shared_ptr<SharedSurface> create(std::uint32_t width, std::uint32_t height,
                                               std::uint32_t generation, std::uint32_t seed);
  // Maps a received surface descriptor (the descriptor may be closed after).
  // Throws DeviceError when it is not a well-formed surface.
  static std::shared_ptr<SharedSurface> map(int fd);
  ~SharedSurface();
  SharedSurface(const SharedSurface&) = delete;
  SharedSurface& operator=(const SharedSurface&) = delete;

  std::uint32_t width() const { return header_->width; }
  std::uint32_t height() const { return header_->height; }
  std::size_t bytesPerRow() const { return header_->bytesPerRow; }
  const std::uint8_t* pixels() const { return pixels_; }
  std::uint32_t seed() const;

  std::uint32_t generation() const { return header_->generation; }
  // CLOCK_MONOTONIC nanoseconds of the last seed change.
  std::uint64_t changedAtNanoseconds() const;

  // Device side.
  int fd() const { return fd_; }
  std::uint8_t* mutablePixels() { return pixels_; }
  // Publishes a change of the pixels: a new seed and its time.
  void markChanged();

private:
  SharedSurface(int fd, void* base, std::size_t size);

  int fd_;
  void* base_;
  std::size_t size_;
  SurfaceHeader* header_;
  std::uint8_t* pixels_;
};

} // namespace vemra::virtual_sim
