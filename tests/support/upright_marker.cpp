/*
 * Samples ten points along each edge of a picture and reports the first one whose colour is wrong
 * for an upright screen. Red must show at the top and nowhere on the other three edges.
 */
#include "support/upright_marker.hpp"

#include <algorithm>

namespace vemra::test {
namespace {

bool isRed(const RgbView& picture, int x, int y) {
  const std::uint8_t* p = picture.at(x, y);
  return p[0] > 170 && p[1] < 90 && p[2] < 90;
}

} // namespace

std::string uprightProblem(const RgbView& picture) {
  // For 1170x2532 the inset is 11, x runs from 58 to 1111 and y from 126 to 2404. Starting y a
  // twentieth down keeps the side samples away from the ends of the top bar.
  const int w = picture.width, h = picture.height, inset = std::max(1, std::min(w, h) / 100);
  for (int i = 0; i < 10; ++i) {
    const int x = w / 20 + i * w / 10, y = h / 20 + i * h / 10;
    if (!isRed(picture, x, inset)) return "no marker at the top, x " + std::to_string(x);
    if (isRed(picture, x, h - 1 - inset)) return "marker at the bottom, x " + std::to_string(x);
    if (isRed(picture, inset, y)) return "marker at the left, y " + std::to_string(y);
    if (isRed(picture, w - 1 - inset, y)) return "marker at the right, y " + std::to_string(y);
  }
  return "";
}

} // namespace vemra::test
