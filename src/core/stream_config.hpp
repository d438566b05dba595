#pragma once

#include "core/bytes.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vemra {

// Describes the video that follows it on the stream. Sent as the payload of a
// config frame in front of a key frame whenever the stream's shape changes.
struct StreamConfig {
  std::string codec;       // e.g. "avc1.640028"
  std::string description; // the AVC decoder configuration record in Base64
  std::int64_t width = 0;  // encoded pixels
  std::int64_t height = 0;
  double pointWidth = 0; // simulator screen in points, current orientation
  double pointHeight = 0;
  std::string orientation; // a DeviceOrientation wire name

  // Field by field; doubles compare numerically.
  bool operator==(const StreamConfig&) const = default;

  // Compact JSON with sorted keys; "{}" when a point size is not finite.
  Bytes json() const;

  // Reads a config back from JSON text: an object holding all seven keys with
  // their types (integers for width and height). Other keys are ignored.
  static std::optional<StreamConfig> fromJson(std::string_view text);
};

} // namespace vemra
