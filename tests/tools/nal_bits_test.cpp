#include "stream-checker/nal_bits.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace vemra::checker {

TEST(NalBits, ReadsThePayloadPastEmulationPreventionBytes) {
  const std::vector<std::uint8_t> nal{0x65, 0x00, 0x00, 0x03, 0x01, 0x00, 0x00, 0x03, 0x03, 0x28};
  NalBits in(nal);
  EXPECT_EQ(in.bits(16), 0u);
  EXPECT_EQ(in.bits(8), 0x01u); // the 03 after two zeros is not payload
  EXPECT_EQ(in.bits(16), 0u);
  EXPECT_EQ(in.bits(8), 0x03u); // this one is: it follows a skipped 03, not two zeros
  EXPECT_EQ(in.ue(), 4u);       // 00101
  EXPECT_EQ(in.bits(3), 0u);
  EXPECT_EQ(in.bits(1), std::nullopt);
}

TEST(NalBits, AnExpGolombCodeCutShortIsAbsent) {
  const std::vector<std::uint8_t> nal{0x41, 0x00, 0x01}; // 15 zeros, a one, then nothing
  NalBits in(nal);
  EXPECT_EQ(in.ue(), std::nullopt);
}

} // namespace vemra::checker
