#include "stream-checker/nal_bits.hpp"

namespace vemra::checker {

NalBits::NalBits(std::span<const std::uint8_t> nal) {
  for (std::size_t i = 1; i < nal.size(); ++i) {
    if (i >= 3 && nal[i] == 3 && nal[i - 1] == 0 && nal[i - 2] == 0) {
      continue;
    }
    bytes_.push_back(nal[i]);
  }
}

std::optional<std::uint32_t> NalBits::bits(int count) {
  std::uint32_t value = 0;
  for (int i = 0; i < count; ++i) {
    if (position_ >= bytes_.size() * 8) {
      return std::nullopt;
    }
    value = (value << 1) | ((bytes_[position_ / 8] >> (7 - position_ % 8)) & 1u);
    ++position_;
  }
  return value;
}

std::optional<std::uint32_t> NalBits::ue() {
  int zeros = 0;
  for (auto bit = bits(1); bit != 1u; bit = bits(1)) {
    if (!bit || ++zeros > 31) {
      return std::nullopt;
    }
  }
  const auto rest = bits(zeros);
  if (!rest) {
    return std::nullopt;
  }
  return ((1u << zeros) - 1) + *rest;
}

} // namespace vemra::checker
