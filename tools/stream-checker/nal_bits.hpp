#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace vemra::checker {

// Reads the bits of one NAL unit's payload (its header byte skipped, its
// emulation-prevention bytes taken out). Reading past the end yields absent.
class NalBits {
public:
  explicit NalBits(std::span<const std::uint8_t> nal);

  std::optional<std::uint32_t> bits(int count);
  // Unsigned Exp-Golomb.
  std::optional<std::uint32_t> ue();

private:
  std::vector<std::uint8_t> bytes_;
  std::size_t position_ = 0;
};

} // namespace vemra::checker
