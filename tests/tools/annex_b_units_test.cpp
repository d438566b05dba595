/*
 * Checks how an H.264 byte stream is cut into its units at the start codes, through a table of
 * inputs with the units each must give. Malformed input must give no result at all, not the units
 * found up to the fault.
 */
#include "stream-checker/annex_b_units.hpp"

#include "core/bytes.hpp"

#include <gtest/gtest.h>

namespace vemra::checker {
namespace {

// In the trailing zeros case five zeros and a 1 follow 0x88: the last zeros belong to the start
// code, and the others are dropped as padding.
TEST(SplitAnnexBTest, CutsAtThreeAndFourByteStartCodes) {
  const struct {
    const char* name;
    Bytes input;
    std::vector<Bytes> units; // empty with `valid` false: absent
    bool valid;
  } cases[] = {
      {"four-byte start codes",
       {0, 0, 0, 1, 0x67, 0x64, 0, 0, 0, 1, 0x68, 0xEE, 0, 0, 0, 1, 0x65, 0x88},
       {{0x67, 0x64}, {0x68, 0xEE}, {0x65, 0x88}},
       true},
      {"three-byte start codes", {0, 0, 1, 0x41, 0x9A, 0, 0, 1, 0x41}, {{0x41, 0x9A}, {0x41}}, true},
      {"trailing zero bytes belong to no unit",
       {0, 0, 0, 1, 0x65, 0x88, 0, 0, 0, 0, 0, 1, 0x41, 0},
       {{0x65, 0x88}, {0x41}},
       true},
      {"emulation prevention stays in the unit", {0, 0, 0, 1, 0x65, 0, 0, 3, 1}, {{0x65, 0, 0, 3, 1}}, true},
      {"no start code at the start", {0x65, 0, 0, 0, 1, 0x41}, {}, false},
      {"empty input", {}, {}, false},
      {"empty unit between start codes", {0, 0, 0, 1, 0, 0, 0, 1, 0x41}, {}, false},
      {"start code at the end", {0, 0, 0, 1, 0x41, 0, 0, 1}, {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto units = splitAnnexB(c.input);
    // Presence is asserted first, so an absent result gets past here only where the case expects
    // it.
    ASSERT_EQ(units.has_value(), c.valid);
    if (!units) {
      continue;
    }
    std::vector<Bytes> bytes;
    for (const auto& unit : *units) {
      bytes.emplace_back(unit.bytes.begin(), unit.bytes.end());
      // The type is the low five bits of the first byte: 0x67 gives 7, 0x65 gives 5.
      EXPECT_EQ(unit.type, unit.bytes[0] & 0x1F);
    }
    EXPECT_EQ(bytes, c.units);
  }
}

} // namespace
} // namespace vemra::checker
