#pragma once

#include "virtual-sim/device_protocol.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace vemra::virtual_sim {

// A rectangle of pixels: columns x0..x1 and rows y0..y1, the ends excluded.
struct PixelRect {
  std::uint32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// A screen surface in shared memory (a memfd; see device_protocol.hpp for the
// layout): two pictures, of which one is on show. The device creates one and
// draws into it; clients map the descriptor they were sent and read the
// picture on show under a read lock. The mapping lives as long as the object.
class SharedSurface {
public:
  // The picture on show, held for reading: the device draws no change into
  // it while this lives. Move-only; holds nothing once moved from.
  class ReadLock {
  public:
    ReadLock(ReadLock&& other) noexcept;
    ReadLock& operator=(ReadLock&& other) noexcept;
    ~ReadLock();
    // Rows bytesPerRow() apart.
    const std::uint8_t* pixels() const { return pixels_; }

  private:
    friend class SharedSurface;
    ReadLock(std::uint32_t* readers, const std::uint8_t* pixels) : readers_(readers), pixels_(pixels) {}
    void release();

    std::uint32_t* readers_; // the count this lock is in
    const std::uint8_t* pixels_;
  };

  // A new, black surface with no picture on show yet. Throws DeviceError when
  // memory cannot be had.
  static std::shared_ptr<SharedSurface> create(std::uint32_t width, std::uint32_t height, std::uint32_t generation,
                                               std::uint32_t seed);
  // Maps a received surface descriptor (the descriptor may be closed after).
  // Throws DeviceError when it is not a well-formed surface.
  static std::shared_ptr<SharedSurface> map(int fd);
  ~SharedSurface();
  SharedSurface(const SharedSurface&) = delete;
  SharedSurface& operator=(const SharedSurface&) = delete;

  std::uint32_t width() const { return header_->width; }
  std::uint32_t height() const { return header_->height; }
  std::size_t bytesPerRow() const { return header_->bytesPerRow; }
  std::uint32_t seed() const;
  std::uint32_t generation() const { return header_->generation; }
  // CLOCK_MONOTONIC nanoseconds of the last seed change.
  std::uint64_t changedAtNanoseconds() const;
  // Never fails and never waits for the device.
  ReadLock lockForReading() const;

  // Device side.
  int fd() const { return fd_; }
  // The picture not on show, brought up to the one on show, to draw the next
  // picture into; null while a reader still holds it.
  std::uint8_t* beginPicture();
  // Shows the picture begun, which differs from the last one shown within `changed`.
  void show(PixelRect changed);
  // Brings the picture not on show up to the one on show now, while nothing
  // waits for it, so that the next change copies only what it changed
  // rather than a whole screen. Does nothing while a reader holds it.
  void catchUp();

private:
  SharedSurface(int fd, void* base, std::size_t size);
  std::uint8_t* picture(std::uint32_t index) const;

  int fd_;
  void* base_;
  std::size_t size_;
  SurfaceHeader* header_;
  // Device side: where the picture on show differs from the other one.
  PixelRect lastChange_;
};

} // namespace vemra::virtual_sim
