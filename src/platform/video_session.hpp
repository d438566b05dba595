#pragma once

#include "platform/video_status.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vemra::platform {

// A property value: a boolean, a number, a named constant or a list of numbers.
using PropertyValue = std::variant<bool, std::int64_t, std::string, std::vector<std::int64_t>>;

// What every video session has: properties by key, and an end.
class VideoSession {
public:
  virtual ~VideoSession() = default;
  // 0, or a non-zero status when the key is unknown, the value unfit or the session ended.
  virtual VideoStatus setProperty(std::string_view key, const PropertyValue& value) = 0;
  // Ends the session; later calls fail with a status. Calling it again does nothing.
  virtual void invalidate() = 0;
};

} // namespace vemra::platform
