/*
 * Builds JSON values in memory, serializes them and compares the bytes with the exact text
 * expected. The output is compact and repeatable: object keys come out in byte order however they
 * were given, and the solidus is escaped. Malformed UTF-8 is replaced and still written, whereas a
 * number that is not finite makes the whole write fail with an empty optional. Doubles are also
 * parsed again with nlohmann::json to show that no precision is lost.
 */
#include "core/json_value.hpp"

#include "hex_bytes.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

namespace vemra {
namespace {

using Object = JsonValue::Object;
using Array = JsonValue::Array;

struct Case {
  const char* name;
  JsonValue value;
  std::string expected;
};

// A missing result ends this helper at once, so the later cases in that list are not run. A mere
// text mismatch lets them continue.
void expectWrites(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto text = c.value.serialize();
    // Guards the dereference below.
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(test::textOf(*text), c.expected);
  }
}

TEST(JsonValueTest, WritesScalars) {
  expectWrites({
      {"null", nullptr, "null"},
      {"true", true, "true"},
      {"false", false, "false"},
      {"zero", 0, "0"},
      {"negative", -42, "-42"},
      {"int64 min", std::numeric_limits<std::int64_t>::min(), "-9223372036854775808"},
      {"int64 max", std::numeric_limits<std::int64_t>::max(), "9223372036854775807"},
      {"uint32 max", std::numeric_limits<std::uint32_t>::max(), "4294967295"},
  });
}

TEST(JsonValueTest, WritesIntegralDoublesWithoutFractionOrExponent) {
  // A double with no fraction looks like an integer, even at 1e20, which is written with all 21
  // digits. Negative zero keeps its sign, and 1e-7 shows that small fractions may still use an
  // exponent.
  expectWrites({
      {"390", 390.0, "390"},
      {"3", 3.0, "3"},
      {"zero", 0.0, "0"},
      {"negative zero", -0.0, "-0"},
      {"negative", -844.0, "-844"},
      {"1e20", 1e20, "100000000000000000000"},
      {"fraction", 402.5, "402.5"},
      {"tenth", 0.1, "0.1"},
      {"small", 1e-7, "1e-07"},
  });
}

TEST(JsonValueTest, DoublesReadBackExactly) {
  // The values include both ends of the double range, where losing a digit would show. The last
  // literal is 2^53 + 1, which has no exact double and is already rounded before it is serialized.
  const double values[] = {402.5,
                           0.1,
                           1.0 / 3.0,
                           2.0 / 3.0 * 1e10,
                           1e300,
                           std::numeric_limits<double>::max(),
                           std::numeric_limits<double>::denorm_min(),
                           -std::numeric_limits<double>::min(),
                           9007199254740993.0};
  for (const double value : values) {
    const auto text = JsonValue(value).serialize();
    ASSERT_TRUE(text.has_value()) << value;
    // Exact equality is intended: a tolerance would hide output written with too few digits.
    EXPECT_EQ(nlohmann::json::parse(*text).get<double>(), value) << test::textOf(*text);
  }
}

TEST(JsonValueTest, EscapesStringsAndWritesUnicodeAsUtf8) {
  using namespace std::string_literals;
  // The s suffix keeps a string's full length; as a plain literal, "a\0b" would end at the NUL.
  // Each malformed byte turns into one replacement character, EF BF BD, so the two-byte cut-short
  // sequence gives two and the three-byte surrogate gives three.
  expectWrites({
      {"plain", "booted", R"("booted")"},
      {"empty", "", R"("")"},
      {"quote and backslash", R"(say "hi" \ bye)", R"("say \"hi\" \\ bye")"},
      {"solidus", "a/b//", R"("a\/b\/\/")"},
      {"plus and equals unescaped", "+=", R"("+=")"},
      {"named controls", "\b\f\n\r\t", R"("\b\f\n\r\t")"},
      {"other controls", "\x01\x1f"s, R"("\u0001\u001f")"},
      {"nul", "a\0b"s, R"("a\u0000b")"},
      {"delete is not a control", "\x7f", "\"\x7f\""},
      {"two-byte", "caf\xC3\xA9", "\"caf\xC3\xA9\""},
      {"four-byte", "\xF0\x9F\x98\x80", "\"\xF0\x9F\x98\x80\""},
      {"stray byte", "a\xFFz", "\"a\xEF\xBF\xBDz\""},
      {"cut-short sequence", "\xE2\x82", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"overlong solidus", "\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"surrogate", "\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
  });
}

TEST(JsonValueTest, WritesContainersCompactWithKeysInByteOrder) {
  // Order follows byte values, not the alphabet: B is 0x42 and comes before a at 0x61, while the
  // key starting with 0xC3 comes after z. The probe report lists its keys in reverse to show that
  // insertion order has no effect, and its scale of 3.0 is written as 3.
  expectWrites({
      {"empty array", Array{}, "[]"},
      {"empty object", Object{}, "{}"},
      {"array", Array{1, "a", Array{nullptr, false}}, R"([1,"a",[null,false]])"},
      {"keys sorted", Object{{"type", "state"}, {"state", "booted"}}, R"({"state":"booted","type":"state"})"},
      {"byte order", Object{{"b", 1}, {"a", 2}, {"B", 3}, {"\xC3\xA9", 4}, {"z", 5}},
       "{\"B\":3,\"a\":2,\"b\":1,\"z\":5,\"\xC3\xA9\":4}"},
      {"escaped key", Object{{"a/b", 1}}, R"({"a\/b":1})"},
      {"probe report",
       Object{
           {"xcodeVersion", "15.4"},
           {"screen", Object{{"width", 1170}, {"height", 2532}, {"scale", 3.0}}},
           {"orientation", "portrait"},
           {"ok", true},
           {"inputTransport", "dtuhid"},
           {"inputOk", true},
           {"hidClientAvailable", true},
           {"helperVersion", "1.0.0"},
           {"frameworksLoaded", true},
           {"developerDirectory", "/Applications/Xcode.app/Contents/Developer"},
           {"arch", "x86_64"},
       },
       R"({"arch":"x86_64","developerDirectory":"\/Applications\/Xcode.app\/Contents\/Developer",)"
       R"("frameworksLoaded":true,"helperVersion":"1.0.0","hidClientAvailable":true,"inputOk":true,)"
       R"("inputTransport":"dtuhid","ok":true,"orientation":"portrait",)"
       R"("screen":{"height":2532,"scale":3,"width":1170},"xcodeVersion":"15.4"})"},
  });
}

TEST(JsonValueTest, ANonFiniteNumberAnywhereFailsTheWholeWrite) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // The last two rows bury the bad number behind valid elements and inside a nested object, so
  // output already begun must be given up as well.
  const JsonValue values[] = {
      nan, inf, -inf, Array{1, "a", nan}, Object{{"a", 1}, {"screen", Object{{"scale", inf}}}},
  };
  for (const auto& value : values) {
    EXPECT_FALSE(value.serialize().has_value());
  }
}

} // namespace
} // namespace vemra
