/*
 * Builds outgoing frames and h264 payloads and reads their numbers back. Numbers are split and
 * joined by shifts, most significant byte first, so the result does not depend on the machine's
 * byte order.
 */
#include "core/framing.hpp"

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace vemra {

std::optional<StreamMessageType> streamMessageTypeFromRaw(std::uint8_t raw) {
  // The range test relies on the enum's values having no gaps.
  if (raw < rawValue(StreamMessageType::config) || raw > rawValue(StreamMessageType::event)) {
    return std::nullopt;
  }
  return static_cast<StreamMessageType>(raw);
}

namespace Framing {

Bytes frame(StreamMessageType type, std::span<const std::uint8_t> payload) {
  // Checked before the cast below, which would otherwise drop the high bits and announce too short
  // a payload.
  if (payload.size() > std::numeric_limits<std::uint32_t>::max()) {
    throw std::length_error("A frame payload must be shorter than 4 GiB.");
  }
  Bytes buffer;
  buffer.reserve(headerSize + payload.size());
  buffer.push_back(rawValue(type));
  appendUInt32(buffer, static_cast<std::uint32_t>(payload.size()));
  buffer.insert(buffer.end(), payload.begin(), payload.end());
  return buffer;
}

void appendUInt32(Bytes& buffer, std::uint32_t value) {
  for (const int shift : {24, 16, 8, 0}) {
    buffer.push_back(static_cast<std::uint8_t>(value >> shift));
  }
}

std::uint64_t readBigEndian(std::span<const std::uint8_t> bytes) {
  std::uint64_t value = 0;
  // Bytes after the eighth are ignored, and an empty span gives 0. The bytes 01 02 give 1, then 1
  // << 8 | 2 = 258.
  for (const std::uint8_t byte : bytes.first(std::min<std::size_t>(bytes.size(), 8))) value = value << 8 | byte;
  return value;
}

Bytes h264Payload(std::uint64_t timestampMicros, bool keyFrame, std::span<const std::uint8_t> annexB) {
  Bytes buffer;
  buffer.reserve(h264HeaderSize + annexB.size());
  // The counter must be signed, as the loop ends when it reaches -8.
  for (int shift = 56; shift >= 0; shift -= 8) {
    buffer.push_back(static_cast<std::uint8_t>(timestampMicros >> shift));
  }
  buffer.push_back(keyFrame ? 1 : 0);
  buffer.insert(buffer.end(), annexB.begin(), annexB.end());
  return buffer;
}

} // namespace Framing
} // namespace vemra
