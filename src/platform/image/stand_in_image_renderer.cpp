#include "platform/image_renderer.hpp"

#include "platform/image/png_file.hpp"
#include "platform/pixels/readable_surface.hpp"

#include <libyuv/convert_from_argb.h>
#include <libyuv/rotate_argb.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <new>

namespace vemra::platform {
namespace {

// libyuv takes sizes and row lengths in bytes as int.
constexpr std::int64_t maxSide = std::numeric_limits<int>::max() / 4;
// Turned in tiles that stay in the cache: libyuv turns a whole picture by a
// quarter a column at a time, reading across all of its rows for each, which
// is three times slower.
constexpr int tileSide = 64;

// BGRA pixels in memory.
struct Picture {
  const std::uint8_t* pixels;
  int bytesPerRow;
  int width;
  int height;
};

// Whether the surface's shape is one libyuv takes.
bool fitsLibyuv(const pixels::ReadableSurface& surface) {
  const std::int64_t width = surface.width(), height = surface.height();
  return width > 0 && height > 0 && width <= maxSide && height <= maxSide &&
         surface.bytesPerRow() >= static_cast<std::size_t>(width) * 4 && surface.bytesPerRow() <= maxSide * 4;
}

// The rows a PNG file compresses: each behind its filter type, "none" here,
// which compresses the screens fastest and as small as any; pixels in RGB.
class Scanlines {
public:
  Scanlines(int width, int height)
      : width_(width), height_(height), rowLength_(1 + static_cast<std::size_t>(width) * 3),
        bytes_(std::make_unique_for_overwrite<std::uint8_t[]>(rowLength_ * static_cast<std::size_t>(height))) {
    for (int row = 0; row < height; ++row) bytes_[rowLength_ * static_cast<std::size_t>(row)] = 0;
  }

  int width() const { return width_; }
  int height() const { return height_; }
  // Converts BGRA rows into place, from the pixel at (x, y) on.
  void put(const std::uint8_t* bgra, int bytesPerRow, int x, int y, int width, int height) {
    std::uint8_t* target =
        bytes_.get() + rowLength_ * static_cast<std::size_t>(y) + 1 + static_cast<std::size_t>(x) * 3;
    libyuv::ARGBToRAW(bgra, bytesPerRow, target, static_cast<int>(rowLength_), width, height);
  }
  std::span<const std::uint8_t> bytes() const { return {bytes_.get(), rowLength_ * static_cast<std::size_t>(height_)}; }

private:
  int width_;
  int height_;
  std::size_t rowLength_;
  std::unique_ptr<std::uint8_t[]> bytes_;
};

libyuv::RotationMode rotationOf(int clockwiseQuarterTurns) {
  return clockwiseQuarterTurns == 1   ? libyuv::kRotate90
         : clockwiseQuarterTurns == 2 ? libyuv::kRotate180
                                      : libyuv::kRotate270;
}

// The picture turned by 1 to 3 clockwise quarter turns, a tile at a time:
// each is turned in the cache and converted into its place.
bool putTurned(Picture source, int clockwiseQuarterTurns, Scanlines& target) {
  const libyuv::RotationMode mode = rotationOf(clockwiseQuarterTurns);
  const bool quarter = clockwiseQuarterTurns != 2;
  std::uint8_t tile[tileSide * tileSide * 4];
  for (int y = 0; y < source.height; y += tileSide) {
    for (int x = 0; x < source.width; x += tileSide) {
      const int width = std::min(tileSide, source.width - x), height = std::min(tileSide, source.height - y);
      const int turnedWidth = quarter ? height : width, turnedHeight = quarter ? width : height;
      // Where the tile's first pixel lands.
      const int targetX = clockwiseQuarterTurns == 1   ? source.height - y - height
                          : clockwiseQuarterTurns == 2 ? source.width - x - width
                                                       : y;
      const int targetY = clockwiseQuarterTurns == 1   ? x
                          : clockwiseQuarterTurns == 2 ? source.height - y - height
                                                       : source.width - x - width;
      const std::uint8_t* from =
          source.pixels + static_cast<std::size_t>(y) * static_cast<std::size_t>(source.bytesPerRow) + x * 4;
      if (libyuv::ARGBRotate(from, source.bytesPerRow, tile, turnedWidth * 4, width, height, mode) != 0) return false;
      target.put(tile, turnedWidth * 4, targetX, targetY, turnedWidth, turnedHeight);
    }
  }
  return true;
}

// The one reading of the surface, under its read lock: its picture turned
// upright straight into the rows the file compresses. The lock is let go
// before they are compressed.
std::optional<Scanlines> uprightScanlines(const pixels::ReadableSurface& surface, int clockwiseQuarterTurns) {
  const int width = static_cast<int>(surface.width()), height = static_cast<int>(surface.height());
  const bool quarter = clockwiseQuarterTurns % 2 == 1;
  Scanlines scanlines(quarter ? height : width, quarter ? width : height);
  const pixels::SurfaceReadLock lock = surface.lockForReading();
  if (lock.pixels() == nullptr) return std::nullopt;
  const Picture picture{lock.pixels(), static_cast<int>(surface.bytesPerRow()), width, height};
  if (clockwiseQuarterTurns == 0) {
    scanlines.put(picture.pixels, picture.bytesPerRow, 0, 0, width, height);
  } else if (!putTurned(picture, clockwiseQuarterTurns, scanlines)) {
    return std::nullopt;
  }
  return scanlines;
}

// Quarter turns with libyuv, as the video's rotation session makes them;
// the file written by png_file.
class StandInImageRenderer final : public ImageRenderer {
public:
  std::optional<std::vector<std::uint8_t>> png(const Surface& surface, int clockwiseQuarterTurns) override {
    // Only a surface of this backend's own has pixels to read.
    const auto* readable = dynamic_cast<const pixels::ReadableSurface*>(&surface);
    if (!readable || !fitsLibyuv(*readable) || clockwiseQuarterTurns < 0 || clockwiseQuarterTurns > 3) {
      return std::nullopt;
    }
    try {
      const std::optional<Scanlines> scanlines = uprightScanlines(*readable, clockwiseQuarterTurns);
      if (!scanlines) return std::nullopt;
      return image::rgbPngFile(static_cast<std::uint32_t>(scanlines->width()),
                               static_cast<std::uint32_t>(scanlines->height()), scanlines->bytes());
    } catch (const std::bad_alloc&) {
      return std::nullopt;
    }
  }
};

} // namespace

ImageRenderer& imageRenderer() {
  static StandInImageRenderer instance;
  return instance;
}

} // namespace vemra::platform
