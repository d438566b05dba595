/*
 * Checks the length, alphabet and uniqueness of randomHex results, and that zero bytes give an
 * empty string.
 */
#include "os/random_source.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>

namespace vemra::os {
namespace {

TEST(RandomSourceTest, GivesTwoHexDigitsPerByteNeverTheSameTwice) {
  std::set<std::string> seen;
  for (int i = 0; i < 1000; ++i) {
    const std::string hex = randomHex(8);
    EXPECT_TRUE(std::regex_match(hex, std::regex("[0-9a-f]{16}"))) << hex;
    seen.insert(hex);
  }
  // The set drops duplicates, so a repeat would lower its size.
  EXPECT_EQ(seen.size(), 1000u);
  EXPECT_EQ(randomHex(0), "");
}

} // namespace
} // namespace vemra::os
