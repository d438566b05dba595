/*
 * Checks Base64::encode against a table of inputs with known text, covering each padding length,
 * and then on an input long enough to show up any line wrapping.
 */
#include "core/base64.hpp"

#include "hex_bytes.hpp"

#include <gtest/gtest.h>

namespace vemra {
namespace {

TEST(Base64Test, EncodesWithStandardAlphabetAndPadding) {
  const struct {
    Bytes input;
    const char* expected;
  } cases[] = {
      // RFC 4648, section 10.
      {test::bytesOf(""), ""},
      {test::bytesOf("f"), "Zg=="},
      {test::bytesOf("fo"), "Zm8="},
      {test::bytesOf("foo"), "Zm9v"},
      {test::bytesOf("foob"), "Zm9vYg=="},
      {test::bytesOf("fooba"), "Zm9vYmE="},
      {test::bytesOf("foobar"), "Zm9vYmFy"},
      // The last two letters of the alphabet, and every bit set.
      {test::hex("FBFF"), "+/8="},
      {test::hex("FFFFFF"), "////"},
      {test::hex("000000"), "AAAA"},
      {test::hex("01640028 FFE1"), "AWQAKP/h"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Base64::encode(c.input), c.expected);
  }
}

TEST(Base64Test, LongInputHasNoLineBreaks) {
  // Three bytes of 0x41 encode as "QUFB", so 300 bytes give 100 such groups, 400 characters
  // without padding. A line break would change the size and fall outside the four letters.
  const std::string text = Base64::encode(Bytes(300, 0x41));
  EXPECT_EQ(text.size(), 400u);
  EXPECT_EQ(text.find_first_not_of("QUFB"), std::string::npos);
}

} // namespace
} // namespace vemra
