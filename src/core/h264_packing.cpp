/*
 * Repacks H.264 data by copying NAL units unchanged and replacing only what surrounds them. Access
 * units are walked twice with the same field size: the first pass checks each length and adds up
 * the output size, the second copies without further checks. Parameter sets are described in a
 * codec string, stored in a configuration record or put in front of an access unit.
 */
#include "core/h264_packing.hpp"

#include <array>

namespace vemra::H264Packing {
namespace {

constexpr std::array<std::uint8_t, 4> startCode{0, 0, 0, 1};
// The largest size that the record's two-byte length fields can hold.
constexpr std::size_t maxRecordedSetSize = 65535;

void append(Bytes& out, std::span<const std::uint8_t> bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); }

void appendUInt16(Bytes& out, std::size_t value) {
  out.push_back(static_cast<std::uint8_t>(value >> 8));
  out.push_back(static_cast<std::uint8_t>(value));
}

std::size_t readBigEndian(std::span<const std::uint8_t> bytes) {
  std::size_t value = 0;
  for (const auto byte : bytes) {
    value = value << 8 | byte;
  }
  return value;
}

// The length of the NAL units in Annex B form, read from their length fields
// alone; absent when the access unit is malformed.
std::optional<std::size_t> annexBUnitsLength(std::span<const std::uint8_t> lengthPrefixed, std::size_t n) {
  std::size_t total = 0;
  for (auto rest = lengthPrefixed; !rest.empty();) {
    if (rest.size() < n) {
      return std::nullopt;
    }
    const auto length = readBigEndian(rest.first(n));
    rest = rest.subspan(n);
    // The length is compared with what remains after its own field, so a unit may end exactly at
    // the end of the input. A length of 5 followed by 4 bytes is refused.
    if (length == 0 || length > rest.size()) {
      return std::nullopt;
    }
    total += startCode.size() + length;
    rest = rest.subspan(length);
  }
  return total;
}

} // namespace

std::optional<std::string> codecString(std::span<const std::uint8_t> sps) {
  // Byte 0 is the NAL header, so the three bytes wanted are 1 to 3. For 67 42 e0 1f the result is
  // "avc1.42e01f".
  if (sps.size() < 4) {
    return std::nullopt;
  }
  static constexpr char hex[] = "0123456789abcdef";
  std::string codec = "avc1.";
  for (const auto byte : sps.subspan(1, 3)) {
    codec += hex[byte >> 4];
    codec += hex[byte & 15];
  }
  return codec;
}

std::optional<Bytes> avcC(std::span<const std::uint8_t> sps, std::span<const std::uint8_t> pps) {
  if (sps.size() < 4 || sps.size() > maxRecordedSetSize || pps.empty() || pps.size() > maxRecordedSetSize) {
    return std::nullopt;
  }
  Bytes record;
  // The 11 bytes are 6 before the first length field, 2 for each of the two lengths, and 1 for the
  // PPS count.
  record.reserve(11 + sps.size() + pps.size());
  record.push_back(0x01);            // configurationVersion
  append(record, sps.subspan(1, 3)); // profile, compatibility, level
  record.push_back(0xFF);            // lengthSizeMinusOne = 3
  record.push_back(0xE1);            // one SPS
  appendUInt16(record, sps.size());
  append(record, sps);
  record.push_back(0x01); // one PPS
  appendUInt16(record, pps.size());
  append(record, pps);
  return record;
}

std::optional<Bytes> annexB(std::span<const std::uint8_t> lengthPrefixed, int nalLengthSize,
                            std::span<const Bytes> parameterSets) {
  if (nalLengthSize < 1 || nalLengthSize > 4) {
    return std::nullopt;
  }
  const auto n = static_cast<std::size_t>(nalLengthSize);
  // The length fields first: a malformed access unit costs no allocation, and
  // a well-formed one is reserved at its exact size.
  const auto unitsLength = annexBUnitsLength(lengthPrefixed, n);
  // An empty access unit is not malformed: its length is 0, and the result holds just the
  // parameter sets.
  if (!unitsLength) {
    return std::nullopt;
  }
  std::size_t setsLength = 0;
  for (const auto& set : parameterSets) {
    // Must skip the same sets as the copying loop below, or the reserved size no longer matches.
    setsLength += set.empty() ? 0 : startCode.size() + set.size();
  }
  Bytes out;
  out.reserve(setsLength + *unitsLength);
  for (const auto& set : parameterSets) {
    if (!set.empty()) {
      append(out, startCode);
      append(out, set);
    }
  }
  // first() and subspan() do no range checks of their own here, so this loop depends on
  // annexBUnitsLength having accepted the same bytes with the same n.
  for (auto rest = lengthPrefixed; !rest.empty();) {
    const auto length = readBigEndian(rest.first(n));
    append(out, startCode);
    append(out, rest.subspan(n, length));
    rest = rest.subspan(n + length);
  }
  return out;
}

} // namespace vemra::H264Packing
