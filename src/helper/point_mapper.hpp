#pragma once

#include "core/input_command.hpp"
#include "helper/picture_orientation.hpp"
#include "platform/hid_event.hpp"

#include <cstdint>
#include <memory>
#include <optional>

namespace vemra {

// Fractions of the picture as shown to simulator points, through the
// orientation the picture is in when a touch is mapped.
class PointMapper {
public:
  // The fingers of one touch, in points.
  struct Points {
    platform::HidPoint first;
    std::optional<platform::HidPoint> second;
  };

  // The screen in its native portrait orientation, `scale` pixels a point.
  PointMapper(std::int64_t pixelWidth, std::int64_t pixelHeight, double scale,
              std::shared_ptr<const PictureOrientation> picture);

  // Both fingers through the one orientation the picture has now.
  Points map(const InputCommand::Touch& touch) const;

private:
  platform::HidPoint point(DeviceOrientation orientation, double x, double y) const;

  const double pointWidth_;
  const double pointHeight_;
  const std::shared_ptr<const PictureOrientation> picture_;
};

} // namespace vemra
