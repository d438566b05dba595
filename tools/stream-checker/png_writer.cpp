/*
 * Encodes an RGB picture as a PNG in memory and then writes the bytes to a file. Failures in
 * either step come out as exceptions.
 */
#include "stream-checker/png_writer.hpp"

#include <spng.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace vemra::checker {
namespace {

using PngContext = std::unique_ptr<spng_ctx, decltype(&spng_ctx_free)>;

Bytes encodePng(const RgbImage& image) {
  PngContext context(spng_ctx_new(SPNG_CTX_ENCODER), &spng_ctx_free);
  if (!context) {
    throw std::bad_alloc();
  }
  spng_set_option(context.get(), SPNG_ENCODE_TO_BUFFER, 1);
  spng_ihdr header{};
  header.width = static_cast<std::uint32_t>(image.width);
  header.height = static_cast<std::uint32_t>(image.height);
  header.bit_depth = 8;
  header.color_type = SPNG_COLOR_TYPE_TRUECOLOR;
  spng_set_ihdr(context.get(), &header);
  spng_set_srgb(context.get(), 0); // perceptual rendering intent
  int status =
      spng_encode_image(context.get(), image.pixels.data(), image.pixels.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
  if (status != 0) {
    throw std::runtime_error(std::string("cannot encode PNG: ") + spng_strerror(status));
  }
  std::size_t length = 0;
  // The caller owns this buffer and has to release it with free(), so it is copied into png first.
  void* buffer = spng_get_png_buffer(context.get(), &length, &status);
  if (buffer == nullptr) {
    throw std::runtime_error(std::string("cannot encode PNG: ") + spng_strerror(status));
  }
  const auto* begin = static_cast<const std::uint8_t*>(buffer);
  Bytes png(begin, begin + length);
  std::free(buffer);
  return png;
}

} // namespace

void writePng(const RgbImage& image, const std::string& path) {
  // Encoding comes before fopen, which truncates, so a picture that can't be encoded leaves an
  // existing file untouched.
  const Bytes png = encodePng(image);
  std::unique_ptr<FILE, decltype(&std::fclose)> file(std::fopen(path.c_str(), "wb"), &std::fclose);
  if (!file) {
    throw std::runtime_error("cannot write " + path + ": " + std::strerror(errno));
  }
  const bool written = std::fwrite(png.data(), 1, png.size(), file.get()) == png.size();
  // Buffered bytes may reach the disk only in fclose, so its result counts as part of the write.
  // release() keeps the deleter from closing the file a second time; after a short write the
  // deleter does the closing.
  if (!written || std::fclose(file.release()) != 0) {
    throw std::runtime_error("cannot write " + path + ": " + std::strerror(errno));
  }
}

} // namespace vemra::checker
