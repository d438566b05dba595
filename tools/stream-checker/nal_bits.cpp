/*
 * Walks a NAL unit bit by bit, with bits() and ue() both built on bit(), which keeps the position
 * and does the bounds check.
 */
#include "stream-checker/nal_bits.hpp"

namespace vemra::checker {

std::optional<std::uint32_t> NalBits::bit() {
  // In 00 00 03 01 the 03 is skipped. The test belongs at a byte's first bit.
  if (bit_ == 0 && byte_ >= 3 && byte_ < nal_.size() && nal_[byte_] == 3 && nal_[byte_ - 1] == 0 &&
      nal_[byte_ - 2] == 0) {
    ++byte_; // emulation prevention
  }
  if (byte_ >= nal_.size()) {
    return std::nullopt;
  }
  const std::uint32_t value = (nal_[byte_] >> (7 - bit_)) & 1u;
  if (++bit_ == 8) {
    bit_ = 0;
    ++byte_;
  }
  return value;
}

std::optional<std::uint32_t> NalBits::bits(int count) {
  std::uint32_t value = 0;
  for (int i = 0; i < count; ++i) {
    const auto next = bit();
    if (!next) {
      return std::nullopt;
    }
    value = (value << 1) | *next;
  }
  return value;
}

std::optional<std::uint32_t> NalBits::ue() {
  int zeros = 0;
  for (auto next = bit(); next != 1u; next = bit()) {
    // The limit keeps the shift below within 32 bits.
    if (!next || ++zeros > 31) {
      return std::nullopt;
    }
  }
  const auto rest = bits(zeros);
  if (!rest) {
    return std::nullopt;
  }
  // For 0001101, three zeros give 7, the rest is 5, and the result is 12.
  return ((1u << zeros) - 1) + *rest;
}

} // namespace vemra::checker
