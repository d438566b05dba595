/*
 * Turns each finger's fraction of the shown picture back to portrait, then scales it to points.
 */
#include "helper/point_mapper.hpp"

#include <utility>

namespace vemra {

PointMapper::PointMapper(std::int64_t pixelWidth, std::int64_t pixelHeight, double scale,
                         std::shared_ptr<const PictureOrientation> picture)
    : pointWidth_(static_cast<double>(pixelWidth) / scale), pointHeight_(static_cast<double>(pixelHeight) / scale),
      picture_(std::move(picture)) {}

PointMapper::Points PointMapper::map(const InputCommand::Touch& touch) const {
  // Loaded once, so a turn made on another thread meanwhile cannot split the two fingers between
  // orientations.
  const DeviceOrientation orientation = picture_->current();
  Points points{point(orientation, touch.x, touch.y), std::nullopt};
  if (touch.second) points.second = point(orientation, touch.second->x, touch.second->y);
  return points;
}

platform::HidPoint PointMapper::point(DeviceOrientation orientation, double x, double y) const {
  const UnitPoint portrait = portraitFraction(orientation, x, y);
  // The size stays the portrait one whatever the orientation: 1170 pixels at scale 3 are 390
  // points, so a portrait x of 0.5 gives 195.
  return {portrait.x * pointWidth_, portrait.y * pointHeight_};
}

} // namespace vemra
