#include "stream-checker/annex_b_units.hpp"

#include <cstddef>

namespace vemra::checker {
namespace {

// Position just past the start code at `position`, or absent if none is there.
std::optional<std::size_t> pastStartCode(std::span<const std::uint8_t> bytes, std::size_t position) {
  const auto at = [&](std::size_t i) { return position + i < bytes.size() ? bytes[position + i] : 0xFF; };
  if (at(0) == 0 && at(1) == 0 && at(2) == 1) {
    return position + 3;
  }
  if (at(0) == 0 && at(1) == 0 && at(2) == 0 && at(3) == 1) {
    return position + 4;
  }
  return std::nullopt;
}

// Position of the next 00 00 01 at or after `from` (the end if there is none).
std::size_t nextStartCodePrefix(std::span<const std::uint8_t> bytes, std::size_t from) {
  for (std::size_t i = from; i + 2 < bytes.size(); ++i) {
    if (bytes[i] == 0 && bytes[i + 1] == 0 && bytes[i + 2] == 1) {
      return i;
    }
  }
  return bytes.size();
}

} // namespace

std::optional<std::vector<NalUnit>> splitAnnexB(std::span<const std::uint8_t> accessUnit) {
  auto start = pastStartCode(accessUnit, 0);
  if (!start) {
    return std::nullopt;
  }
  std::vector<NalUnit> units;
  while (start) {
    const std::size_t prefix = nextStartCodePrefix(accessUnit, *start);
    // Zeros in front of the next prefix are trailing_zero_8bits or the first
    // byte of a four-byte start code, not part of this unit.
    std::size_t end = prefix;
    while (end > *start && accessUnit[end - 1] == 0) {
      --end;
    }
    if (end == *start) {
      return std::nullopt;
    }
    const auto bytes = accessUnit.subspan(*start, end - *start);
    units.push_back({static_cast<std::uint8_t>(bytes[0] & 0x1F), bytes});
    start = prefix < accessUnit.size() ? std::optional(prefix + 3) : std::nullopt;
  }
  return units;
}

} // namespace vemra::checker
