/*
 * Checks how echoedValue makes a value fit to print inside a line of output. The first test covers
 * which characters are escaped and which pass unchanged, the second where a long value is cut and
 * what is appended.
 */
#include "core/echoed_value.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vemra {
namespace {

TEST(EchoedValue, EscapesWhatCouldBreakOrForgeALineAndNothingElse) {
  // The value with a NUL is given its length, since it would otherwise end at the NUL. The literal
  // with U+2028 is split because "b" is a hex digit and would be read as part of the escape before
  // it.
  const struct {
    std::string value;
    std::string echo;
  } cases[] = {
      {"", ""},
      {"3F2504E0-4F89-11D3-9A0C-0305E82C3301", "3F2504E0-4F89-11D3-9A0C-0305E82C3301"},
      {"Test Phone \"2\" \\ [ok]", "Test Phone \"2\" \\ [ok]"},
      {"caf\xC3\xA9 \xE6\x97\xA5 \xF0\x9F\x99\x82 \xE2\x80\x8B",
       "caf\xC3\xA9 \xE6\x97\xA5 \xF0\x9F\x99\x82 \xE2\x80\x8B"},
      {"X\n[vemra-sim-helper] info: forged", "X\\n[vemra-sim-helper] info: forged"},
      {"a\r\nb\x1b[31m\t", "a\\r\\nb\\u001b[31m\\t"},
      {std::string("a\0b", 3), "a\\u0000b"},
      {"\x7f\x01\x1f", "\\u007f\\u0001\\u001f"},
      {"\xC2\x85\xC2\x9B\xC2\xA0", "\\u0085\\u009b\xC2\xA0"}, // C1 controls; a no-break space stays
      {"a\xE2\x80\xA8"
       "b\xE2\x80\xA9",
       "a\\u2028b\\u2029"},
      // Bytes that are not UTF-8: stray, cut short, overlong, a surrogate, past U+10FFFF.
      {"\xff\xfe", "\\xff\\xfe"},
      {"\xE2\x82", "\\xe2\\x82"},
      {"\xC0\xAF", "\\xc0\\xaf"},
      {"\xED\xA0\x80", "\\xed\\xa0\\x80"},
      {"\xF4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(echoedValue(c.value), c.echo) << testing::PrintToString(c.value);
  }
}

TEST(EchoedValue, CutsALongValueWithAVisibleMarkNeverInsideACharacterOrAnEscape) {
  const std::string mark = "\xE2\x80\xA6";
  // The limit applies to the escaped text, but the total counts the bytes of the value. The last
  // value has just 255 bytes and is still cut: its escape takes six, and 254 + 6 exceeds 256. The
  // mark and the total come on top of the limit.
  const struct {
    std::string value;
    std::string echo;
  } cases[] = {
      {std::string(maxEchoedBytes, 'a'), std::string(maxEchoedBytes, 'a')},
      {std::string(1'000'000, 'a'), std::string(maxEchoedBytes, 'a') + mark + " (1000000 bytes in all)"},
      // A two-byte character that would straddle the limit stays out whole.
      {std::string(maxEchoedBytes - 1, 'a') + "\xC3\xA9",
       std::string(maxEchoedBytes - 1, 'a') + mark + " (257 bytes in all)"},
      // So does an escape.
      {std::string(maxEchoedBytes - 2, 'a') + "\x1b",
       std::string(maxEchoedBytes - 2, 'a') + mark + " (255 bytes in all)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(echoedValue(c.value), c.echo) << c.value.size() << " bytes";
  }
}

} // namespace
} // namespace vemra
