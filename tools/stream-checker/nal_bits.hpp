#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace vemra::checker {

// Reads the bits of one NAL unit's payload (its header byte skipped, its
// emulation-prevention bytes passed over). Only what is read is looked at, so
// reading a slice header costs the same whatever the slice's size. Reading
// past the end yields absent.
class NalBits {
public:
  explicit NalBits(std::span<const std::uint8_t> nal) : nal_(nal) {}

  std::optional<std::uint32_t> bits(int count);
  // Unsigned Exp-Golomb.
  std::optional<std::uint32_t> ue();

private:
  std::optional<std::uint32_t> bit();

  std::span<const std::uint8_t> nal_;
  std::size_t byte_ = 1; // the header byte is not payload
  int bit_ = 0;          // of nal_[byte_], from the most significant
};

} // namespace vemra::checker
