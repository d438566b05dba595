/*
 * Computes an encodable picture size and a bit rate from plain numbers, keeping no state.
 */
#include "core/stream_geometry.hpp"

#include <algorithm>
#include <cmath>

namespace vemra::StreamGeometry {

namespace {

// Even, and never below the 2 pixels an encoder accepts.
std::int64_t encodableSide(double scaled) {
  const auto side = static_cast<std::int64_t>(std::round(scaled)); // halves away from zero
  // Clearing the lowest bit rounds down to even, 591 to 590; below 3 that could give 0, hence the
  // fixed 2.
  return side < 3 ? 2 : side & ~std::int64_t{1};
}

} // namespace

Size outputSize(std::int64_t width, std::int64_t height, std::optional<std::int64_t> maxSide) {
  if (width <= 0 || height <= 0) {
    return {2, 2};
  }
  double scale = 1;
  if (maxSide && *maxSide > 0) {
    // One factor serves both sides to keep the proportions: 1179 x 2556 with a limit of 1280 gives
    // 590 x 1280. The cap of 1 prevents enlargement.
    scale = std::min(1.0, static_cast<double>(*maxSide) / static_cast<double>(std::max(width, height)));
  }
  return {encodableSide(static_cast<double>(width) * scale), encodableSide(static_cast<double>(height) * scale)};
}

std::int64_t bitrate(std::int64_t width, std::int64_t height, std::int64_t fps) {
  constexpr double minimum = 1'500'000;
  constexpr double maximum = 12'000'000;
  const std::int64_t pixels = width * height;
  const std::int64_t frames = fps < 1 ? 1 : fps;
  const double bits = static_cast<double>(frames) * static_cast<double>(pixels) * 0.1;
  return static_cast<std::int64_t>(std::clamp(bits, minimum, maximum));
}

} // namespace vemra::StreamGeometry
