/*
 * Reads single pixels from a shared surface and sorts them by colour, with tolerances rather than
 * exact values.
 */
#pragma once

#include "virtual-sim/shared_surface.hpp"

#include <array>
#include <cstdint>

namespace vemra::virtual_sim::testing {

// One pixel as (blue, green, red).
inline std::array<int, 3> pixelAt(const SharedSurface& surface, std::int64_t x, std::int64_t y) {
  const auto reading = surface.lockForReading();
  // Rows are bytesPerRow apart, which may exceed width times 4. The caller keeps x and y inside
  // the surface.
  const std::uint8_t* p = reading.pixels() + static_cast<std::size_t>(y) * surface.bytesPerRow() + x * 4;
  return {p[0], p[1], p[2]};
}

inline bool isMarkerRed(const std::array<int, 3>& bgr) { return bgr[2] > 230 && bgr[1] < 30 && bgr[0] < 30; }

// The finger mark's fill.
inline bool isFingerGreen(const std::array<int, 3>& bgr) {
  return bgr[2] < 20 && bgr[1] > 215 && bgr[0] > 100 && bgr[0] < 135;
}

} // namespace vemra::virtual_sim::testing
