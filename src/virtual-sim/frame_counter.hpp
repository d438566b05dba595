#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace vemra::virtual_sim {

// The frame counter an animated device (`virtual-sim boot UDID --animate`)
// draws on every frame, made to be read back from a decoded, scaled and
// lossy copy of the upright picture.
//
// A row of cellCount square cells across the interface, below the top marker:
// two guard cells (black, white), 16 bits of the counter, most significant
// first (black = 1, white = 0), and two guard cells (white, black). In
// fractions of the upright picture's width W and height H: the row starts
// at x = rowLeft * W, each cell is cellSide * W wide and high, and the row's top
// is at y = rowTop * H.
namespace FrameCounter {

inline constexpr int counterBits = 16;
inline constexpr int cellCount = counterBits + 4;
inline constexpr double rowLeft = 0.02;
inline constexpr double cellSide = 0.048;
inline constexpr double rowTop = 0.12;

enum class PixelLayout { bgra, rgb };

// The counter, or absent when the guard cells are not where they belong
// (no counter in the picture, or the picture is not upright).
std::optional<std::uint32_t> read(const std::uint8_t* pixels, int width, int height, std::size_t bytesPerRow,
                                  PixelLayout layout);

} // namespace FrameCounter

} // namespace vemra::virtual_sim
