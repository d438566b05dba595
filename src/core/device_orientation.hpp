#pragma once

#include "core/input_command.hpp"
#include "core/raw_value.hpp"

namespace vemra {

// The interface orientation the picture is shown in. The screen itself is
// portrait-native; the video is always streamed upright.
enum class DeviceOrientation { portrait, landscapeLeft, landscapeRight, portraitUpsideDown };

template <>
struct RawValues<DeviceOrientation> {
  static constexpr std::array<std::string_view, 4> names{"portrait", "landscape-left", "landscape-right",
                                                         "portrait-upside-down"};
};

bool isLandscape(DeviceOrientation orientation);

// The orientation after one quarter turn of the device.
DeviceOrientation rotated(DeviceOrientation orientation, RotateDirection direction);

// Clockwise quarter turns (0...3) that bring the screen's content upright.
int uprightQuarterTurns(DeviceOrientation orientation);

// Maps a point given as fractions of the upright picture back onto the portrait
// screen. No clamping: callers pass fractions that are already in 0...1.
UnitPoint portraitFraction(DeviceOrientation orientation, double x, double y);

} // namespace vemra
