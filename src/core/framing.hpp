#pragma once

#include "core/bytes.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace vemra {

// The kind of message a frame carries; the raw value is the type byte on the wire.
enum class StreamMessageType : std::uint8_t {
  config = 1,
  h264 = 2,
  picture = 3,
  event = 4,
};

// Absent for every byte that names no type (0 and 5 to 255).
std::optional<StreamMessageType> streamMessageTypeFromRaw(std::uint8_t raw);

constexpr std::uint8_t rawValue(StreamMessageType type) { return static_cast<std::uint8_t>(type); }

// Every message on the output stream is one frame; frames follow each other
// with nothing in between:
//
//   +------+-----------------+-------------------+
//   | type | length (UInt32, | payload           |
//   | 1 B  | big-endian) 4 B | `length` bytes    |
//   +------+-----------------+-------------------+
//
// The payload of an h264 frame is itself
//
//   +--------------------------+----------+---------------------------+
//   | timestampMicros (UInt64, | keyFrame | access unit in Annex B,   |
//   | big-endian) 8 B          | 1 B: 1/0 | to the end of the payload |
//   +--------------------------+----------+---------------------------+
namespace Framing {

inline constexpr std::size_t headerSize = 5;
inline constexpr std::size_t h264HeaderSize = 9;
// The longest payload a reader takes. The helper's longest frame is one
// access unit, which even for a picture of H.264's largest level (8192 x
// 4320, every macroblock uncompressed) stays near 51 MiB; a length beyond
// this is a broken or hostile stream, refused before its bytes are read.
inline constexpr std::uint32_t longestPayload = 64 * 1024 * 1024;

// Throws std::length_error for a payload of 2^32 bytes or more, which the
// length field cannot describe.
Bytes frame(StreamMessageType type, std::span<const std::uint8_t> payload);

void appendUInt32(Bytes& buffer, std::uint32_t value);
// The unsigned big-endian number that `bytes` (at most 8) hold, such as a
// frame's length or an h264 payload's timestamp.
std::uint64_t readBigEndian(std::span<const std::uint8_t> bytes);

Bytes h264Payload(std::uint64_t timestampMicros, bool keyFrame, std::span<const std::uint8_t> annexB);

} // namespace Framing
} // namespace vemra
