/*
 * Decodes a PNG held in memory through one libspng context, header first, then the picture, then
 * the remaining chunks. A failure at one of these steps discards the whole result.
 */
#include "support/png_decoding.hpp"

#include <spng.h>

#include <memory>

namespace vemra::test {

std::optional<DecodedPng> decodePng(std::span<const std::uint8_t> file) {
  const std::unique_ptr<spng_ctx, decltype(&spng_ctx_free)> context(spng_ctx_new(0), spng_ctx_free);
  if (!context || spng_set_png_buffer(context.get(), file.data(), file.size()) != 0) return std::nullopt;
  spng_ihdr header{};
  std::size_t size = 0;
  // The size is asked for in the output format, RGB8, whatever the file's own colour type, so the
  // buffer fits the decode below.
  if (spng_get_ihdr(context.get(), &header) != 0 || spng_decoded_image_size(context.get(), SPNG_FMT_RGB8, &size) != 0) {
    return std::nullopt;
  }
  DecodedPng png;
  png.width = static_cast<int>(header.width);
  png.height = static_cast<int>(header.height);
  png.colourType = header.color_type;
  png.bitDepth = header.bit_depth;
  png.rgb.resize(size);
  // The chunks after the picture are read too, up to the end of the file.
  if (spng_decode_image(context.get(), png.rgb.data(), size, SPNG_FMT_RGB8, 0) != 0 ||
      spng_decode_chunks(context.get()) != 0) {
    return std::nullopt;
  }
  std::uint8_t intent = 0;
  // A missing sRGB chunk is no error: it only leaves the flag false.
  png.srgb = spng_get_srgb(context.get(), &intent) == 0;
  return png;
}

} // namespace vemra::test
