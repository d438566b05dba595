#include "platform/image_renderer.hpp"

#include "platform/image/png_file.hpp"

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
// libyuv turns a picture by a quarter a column at a time, reading across all
// of its rows for each; in tiles that stay in the cache it is three times faster.
constexpr int tileSide = 64;

struct Picture {
  const std::uint8_t* pixels; // BGRA, rows width * 4 bytes apart
  int width;
  int height;
};

bool isWhole(const BgraPicture& picture) {
  return picture.width > 0 && picture.height > 0 && picture.width <= maxSide && picture.height <= maxSide &&
         picture.pixels.size() >= static_cast<std::uint64_t>(picture.width * picture.height) * 4;
}

std::size_t bytesOf(int width, int height) { return static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4; }

// A quarter turn (kRotate90 clockwise, kRotate270 back), tile by tile, into
// `target`, which is as high as the source is wide.
bool turnQuarter(Picture source, std::uint8_t* target, libyuv::RotationMode mode) {
  const int targetWidth = source.height;
  for (int y = 0; y < source.height; y += tileSide) {
    for (int x = 0; x < source.width; x += tileSide) {
      const int width = std::min(tileSide, source.width - x), height = std::min(tileSide, source.height - y);
      // Where the tile's first pixel lands.
      const int targetX = mode == libyuv::kRotate90 ? source.height - y - height : y;
      const int targetY = mode == libyuv::kRotate90 ? x : source.width - x - width;
      if (libyuv::ARGBRotate(source.pixels + bytesOf(y * source.width + x, 1), source.width * 4,
                             target + bytesOf(targetY * targetWidth + targetX, 1), targetWidth * 4, width, height,
                             mode) != 0) {
        return false;
      }
    }
  }
  return true;
}

// The picture turned by 1 to 3 clockwise quarter turns, into `target`.
std::optional<Picture> turned(Picture source, int clockwiseQuarterTurns, std::uint8_t* target) {
  if (clockwiseQuarterTurns == 2) {
    if (libyuv::ARGBRotate(source.pixels, source.width * 4, target, source.width * 4, source.width, source.height,
                           libyuv::kRotate180) != 0) {
      return std::nullopt;
    }
    return Picture{target, source.width, source.height};
  }
  if (!turnQuarter(source, target, clockwiseQuarterTurns == 1 ? libyuv::kRotate90 : libyuv::kRotate270)) {
    return std::nullopt;
  }
  return Picture{target, source.height, source.width};
}

// What a PNG file compresses: each row, converted to RGB, behind the filter
// type "none", which compresses the screens fastest and as small as any.
std::span<const std::uint8_t> rgbScanlines(Picture picture, std::unique_ptr<std::uint8_t[]>& storage) {
  const std::size_t rowLength = 1 + static_cast<std::size_t>(picture.width) * 3;
  const std::size_t size = rowLength * static_cast<std::size_t>(picture.height);
  storage = std::make_unique_for_overwrite<std::uint8_t[]>(size);
  libyuv::ARGBToRAW(picture.pixels, picture.width * 4, storage.get() + 1, static_cast<int>(rowLength),
                    picture.width, picture.height);
  for (std::size_t row = 0; row < size; row += rowLength) storage[row] = 0;
  return {storage.get(), size};
}

// Quarter turns with libyuv, as the video's rotation session makes them;
// the file written by png_file.
class StandInImageRenderer final : public ImageRenderer {
public:
  std::optional<std::vector<std::uint8_t>> png(const BgraPicture& picture, int clockwiseQuarterTurns) override {
    if (!isWhole(picture) || clockwiseQuarterTurns < 0 || clockwiseQuarterTurns > 3) return std::nullopt;
    try {
      std::optional<Picture> upright =
          Picture{picture.pixels.data(), static_cast<int>(picture.width), static_cast<int>(picture.height)};
      std::unique_ptr<std::uint8_t[]> turnedPixels;
      if (clockwiseQuarterTurns != 0) {
        turnedPixels = std::make_unique_for_overwrite<std::uint8_t[]>(bytesOf(upright->width, upright->height));
        upright = turned(*upright, clockwiseQuarterTurns, turnedPixels.get());
        if (!upright) return std::nullopt;
      }
      std::unique_ptr<std::uint8_t[]> scanlines;
      return image::rgbPngFile(static_cast<std::uint32_t>(upright->width), static_cast<std::uint32_t>(upright->height),
                               rgbScanlines(*upright, scanlines));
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
