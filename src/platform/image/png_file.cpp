#include "platform/image/png_file.hpp"

#include <libdeflate.h>

#include <array>
#include <memory>
#include <new>
#include <string_view>

namespace vemra::platform::image {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::array<std::uint8_t, 8> signature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
constexpr std::uint32_t maxLength = 0x7fffffff; // of a side, and of a chunk's data
constexpr std::uint8_t bitDepth = 8;
constexpr std::uint8_t colourTypeRgb = 2;
constexpr std::uint8_t perceptualIntent = 0;
// Level 1 is measured to be the fastest and, on unfiltered rows, no larger
// than FFmpeg's PNG of the same screen (bench/screenshot).
constexpr int compressionLevel = 1;

void appendBigEndian(Bytes& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// Length, type, data, and the CRC of type and data.
void appendChunk(Bytes& file, std::string_view type, std::span<const std::uint8_t> data) {
  appendBigEndian(file, static_cast<std::uint32_t>(data.size()));
  const std::size_t typeAt = file.size();
  file.insert(file.end(), type.begin(), type.end());
  file.insert(file.end(), data.begin(), data.end());
  appendBigEndian(file, libdeflate_crc32(0, file.data() + typeAt, file.size() - typeAt));
}

struct FreeCompressor {
  void operator()(libdeflate_compressor* compressor) const { libdeflate_free_compressor(compressor); }
};

// The zlib stream of the scanlines; absent when no compressor can be had.
std::optional<Bytes> compressed(std::span<const std::uint8_t> scanlines) {
  const std::unique_ptr<libdeflate_compressor, FreeCompressor> compressor(
      libdeflate_alloc_compressor(compressionLevel));
  if (!compressor) return std::nullopt;
  // Room for the worst case, of which only what is written is ever touched.
  const std::size_t bound = libdeflate_zlib_compress_bound(compressor.get(), scanlines.size());
  const auto stream = std::make_unique_for_overwrite<std::uint8_t[]>(bound);
  const std::size_t size =
      libdeflate_zlib_compress(compressor.get(), scanlines.data(), scanlines.size(), stream.get(), bound);
  if (size == 0) return std::nullopt;
  return Bytes(stream.get(), stream.get() + size);
}

} // namespace

std::optional<Bytes> rgbPngFile(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> scanlines) {
  if (width == 0 || height == 0 || width > maxLength || height > maxLength) return std::nullopt;
  if (scanlines.size() != (1 + std::uint64_t{width} * 3) * height) return std::nullopt;
  try {
    const std::optional<Bytes> stream = compressed(scanlines);
    if (!stream || stream->size() > maxLength) return std::nullopt;
    Bytes header;
    appendBigEndian(header, width);
    appendBigEndian(header, height);
    // Bit depth, colour type, then the only compression, filter and interlace methods there are.
    header.insert(header.end(), {bitDepth, colourTypeRgb, 0, 0, 0});

    Bytes file(signature.begin(), signature.end());
    file.reserve(stream->size() + 128);
    appendChunk(file, "IHDR", header);
    appendChunk(file, "sRGB", std::array{perceptualIntent});
    appendChunk(file, "IDAT", *stream);
    appendChunk(file, "IEND", {});
    return file;
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

} // namespace vemra::platform::image
