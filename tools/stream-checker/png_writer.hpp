#pragma once

#include "stream-checker/rgb_image.hpp"

#include <string>

namespace vemra::checker {

// Writes an sRGB-tagged 8-bit RGB PNG. Throws std::runtime_error with a
// message naming the file when it cannot be written.
void writePng(const RgbImage& image, const std::string& path);

} // namespace vemra::checker
