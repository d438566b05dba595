#pragma once

#include "core/bytes.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>

// Conversions between the encoder's H.264 output (length-prefixed NAL units
// with separate parameter sets) and what the stream carries (Annex B, codec
// string, AVC decoder configuration record). Parameter sets are whole NAL
// units, header byte included. Every function returns absent for bad input.
namespace vemra::H264Packing {

// "avc1.PPCCLL" from the SPS's profile, constraint-flag and level bytes.
std::optional<std::string> codecString(std::span<const std::uint8_t> sps);

// The AVCDecoderConfigurationRecord with one SPS and one PPS and four-byte
// NAL lengths. Needs 4 to 65535 SPS bytes and 1 to 65535 PPS bytes.
std::optional<Bytes> avcC(std::span<const std::uint8_t> sps, std::span<const std::uint8_t> pps);

// Rewrites an access unit of NAL units, each preceded by a big-endian length
// of `nalLengthSize` (1 to 4) bytes, with 00 00 00 01 start codes, behind the
// non-empty `parameterSets`, into a buffer reserved once at its exact size.
// A malformed access unit (a length field cut short, a zero length, a unit
// running past the end) gives absent as a whole.
std::optional<Bytes> annexB(std::span<const std::uint8_t> lengthPrefixed, int nalLengthSize,
                            std::span<const Bytes> parameterSets);

} // namespace vemra::H264Packing
