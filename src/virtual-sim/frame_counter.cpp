/*
 * Reads a frame number back out of a picture's pixels. read() turns away pictures the counter row
 * cannot fit in, averages each cell through cellBrightness(), refuses grey cells and wrong guard
 * cells, and then joins the bits. Positions are fractions of the picture's size, so a scaled copy
 * reads the same way.
 */
#include "virtual-sim/frame_counter.hpp"

#include <algorithm>

namespace vemra::virtual_sim::FrameCounter {

namespace {

// Mean brightness (0..255) of the middle half of one cell.
double cellBrightness(const std::uint8_t* pixels, int width, int height, std::size_t bytesPerRow, int bytesPerPixel,
                      int cell) {
  // At width 1000 a cell is 48 wide and cell 2 starts at 116, so columns 128 to 151 count. Leaving
  // out the edges keeps blur from neighbouring cells out of the mean.
  const double size = cellSide * width;
  const double left = rowLeft * width + cell * size;
  const double top = rowTop * height;
  const int x0 = std::clamp(static_cast<int>(left + size * 0.25), 0, width - 1);
  // The lower bound x0 + 1 keeps at least one column, as y0 + 1 does for rows, so the division
  // below is not by zero.
  const int x1 = std::clamp(static_cast<int>(left + size * 0.75), x0 + 1, width);
  const int y0 = std::clamp(static_cast<int>(top + size * 0.25), 0, height - 1);
  const int y1 = std::clamp(static_cast<int>(top + size * 0.75), y0 + 1, height);
  double sum = 0;
  for (int y = y0; y < y1; ++y) {
    const std::uint8_t* row = pixels + static_cast<std::size_t>(y) * bytesPerRow;
    for (int x = x0; x < x1; ++x) {
      const std::uint8_t* p = row + static_cast<std::size_t>(x) * bytesPerPixel;
      // The three colour bytes weigh the same, so their order does not matter.
      sum += p[0] + p[1] + p[2];
    }
  }
  return sum / (3.0 * (x1 - x0) * (y1 - y0));
}

} // namespace

std::optional<std::uint32_t> read(const std::uint8_t* pixels, int width, int height, std::size_t bytesPerRow,
                                  PixelLayout layout) {
  if (pixels == nullptr || width < cellCount || height < cellCount) return std::nullopt;
  if (rowTop * height + cellSide * width > height) return std::nullopt;
  const int bytesPerPixel = layout == PixelLayout::bgra ? 4 : 3;
  bool black[cellCount];
  for (int cell = 0; cell < cellCount; ++cell) {
    const double brightness = cellBrightness(pixels, width, height, bytesPerRow, bytesPerPixel, cell);
    // Cells are pure black or white; anything in between means we are not
    // looking at the counter.
    if (brightness > 80 && brightness < 175) return std::nullopt;
    black[cell] = brightness <= 80;
  }
  // Both colours are required at both ends, so an evenly dark or bright area does not pass as a
  // counter.
  if (!black[0] || black[1] || black[cellCount - 2] || !black[cellCount - 1]) return std::nullopt;
  std::uint32_t counter = 0;
  // Black, white, black as the first bits give 1, 2, then 5.
  for (int bit = 0; bit < counterBits; ++bit) counter = (counter << 1) | (black[2 + bit] ? 1u : 0u);
  return counter;
}

} // namespace vemra::virtual_sim::FrameCounter
