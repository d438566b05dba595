#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace vemra::checker {

// NAL unit types the stream's checks look for (ITU-T H.264, table 7-1).
namespace NalType {
inline constexpr std::uint8_t slice = 1;
inline constexpr std::uint8_t idrSlice = 5;
inline constexpr std::uint8_t sps = 7;
inline constexpr std::uint8_t pps = 8;
} // namespace NalType

struct NalUnit {
  std::uint8_t type = 0;
  std::span<const std::uint8_t> bytes; // header byte included, start code excluded
};

// Splits an Annex B access unit at its start codes (three or four bytes).
// Absent when the bytes do not begin with a start code or a unit is empty.
std::optional<std::vector<NalUnit>> splitAnnexB(std::span<const std::uint8_t> accessUnit);

} // namespace vemra::checker
