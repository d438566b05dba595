// Feeds arbitrary access units to H264Packing::annexB and checks the result
// against a plain re-parse. The first byte picks the length width (0 to 5,
// so the refused widths are covered too) and, in its top bit, whether
// parameter sets go in front.
#include "core/h264_packing.hpp"

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <vector>

namespace {

using vemra::Bytes;

const std::vector<Bytes> parameterSets = {{0x67, 0x64, 0x00, 0x28}, {}, {0x68, 0xEE, 0x3C, 0x80}};

// The units between length fields, or absent if the lengths do not tile the input exactly.
std::optional<std::vector<std::span<const std::uint8_t>>> units(std::span<const std::uint8_t> input,
                                                                std::size_t width) {
  std::vector<std::span<const std::uint8_t>> found;
  std::uint64_t pos = 0;
  while (pos < input.size()) {
    if (pos + width > input.size()) {
      return std::nullopt;
    }
    std::uint64_t length = 0;
    for (std::size_t i = 0; i < width; ++i) {
      length = length * 256 + input[pos + i];
    }
    pos += width;
    if (length == 0 || pos + length > input.size()) {
      return std::nullopt;
    }
    found.push_back(input.subspan(pos, length));
    pos += length;
  }
  return found;
}

Bytes expectedAnnexB(const std::vector<std::span<const std::uint8_t>>& nalUnits, std::span<const Bytes> sets) {
  Bytes out;
  const auto add = [&out](std::span<const std::uint8_t> unit) {
    if (unit.empty()) {
      return;
    }
    out.insert(out.end(), {0, 0, 0, 1});
    out.insert(out.end(), unit.begin(), unit.end());
  };
  for (const auto& set : sets) {
    add(set);
  }
  for (const auto unit : nalUnits) {
    add(unit);
  }
  return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) {
    return 0;
  }
  const int width = data[0] % 6;
  const std::span<const Bytes> sets = data[0] & 0x80 ? std::span<const Bytes>(parameterSets) : std::span<const Bytes>();
  const std::span<const std::uint8_t> input(data + 1, size - 1);

  const auto out = vemra::H264Packing::annexB(input, width, sets);
  const auto expected = width >= 1 && width <= 4 ? units(input, static_cast<std::size_t>(width)) : std::nullopt;
  if (out.has_value() != expected.has_value()) {
    std::abort();
  }
  if (!out) {
    return 0;
  }
  std::size_t expectedSize = 0;
  for (const auto unit : *expected) {
    expectedSize += 4 + unit.size();
  }
  for (const auto& set : sets) {
    expectedSize += set.empty() ? 0 : 4 + set.size();
  }
  const bool startsRight =
      out->empty() || (out->size() >= 4 && (*out)[0] == 0 && (*out)[1] == 0 && (*out)[2] == 0 && (*out)[3] == 1);
  if (out->size() != expectedSize || !startsRight || *out != expectedAnnexB(*expected, sets)) {
    std::abort();
  }
  return 0;
}
