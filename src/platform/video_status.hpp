#pragma once

#include <cstdint>

namespace vemra::platform {

// A status code of the video platform: 0 is success, anything else a failure
// that callers report as a signed decimal.
using VideoStatus = std::int32_t;

// The codes the video platform returns, with the platform's own values.
namespace videoStatus {
inline constexpr VideoStatus ok = 0;
inline constexpr VideoStatus propertyNotSupported = -12900;
inline constexpr VideoStatus propertyReadOnly = -12901;
inline constexpr VideoStatus parameterError = -12902;
inline constexpr VideoStatus invalidSession = -12903;
inline constexpr VideoStatus allocationFailed = -12904;
inline constexpr VideoStatus pixelTransferNotSupported = -12905;
inline constexpr VideoStatus couldNotFindVideoEncoder = -12908;
inline constexpr VideoStatus encoderMalfunction = -12912;
} // namespace videoStatus

// What a creating call returns: a status and, on success, the object. A zero
// status with no object is possible and means failure too.
template <class T>
struct Created {
  VideoStatus status = videoStatus::ok;
  T value{};
};

} // namespace vemra::platform
