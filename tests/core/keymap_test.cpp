/*
 * Pins down how text becomes key strokes on a US keyboard: the code of a named key, the stroke for
 * a single character, and the split of a whole text into runs that are typed and runs that are
 * pasted. The tables write their expected codes as literal numbers, so a wrong constant in the
 * code under test cannot also slip into the expectation. Two printers make strokes and segments
 * readable when a comparison fails.
 */
#include "core/keymap.hpp"

#include "core/key_codes.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace vemra {

// GoogleTest finds PrintTo by argument-dependent lookup, so the overload has to stay in the
// namespace of the type it prints. In an anonymous namespace it would not be found.
void PrintTo(const KeyStroke& stroke, std::ostream* out) { *out << stroke.code << (stroke.shift ? "+shift" : ""); }

namespace Keymap {
// Segment is a std::variant, whose associated namespaces include those of its alternatives. That
// is how GoogleTest gets from a Segment to this overload in Keymap.
void PrintTo(const Segment& segment, std::ostream* out) {
  if (const auto* keys = std::get_if<Keys>(&segment)) {
    *out << "keys[";
    for (const KeyStroke& stroke : keys->strokes) {
      vemra::PrintTo(stroke, out);
      *out << " ";
    }
    *out << "]";
  } else {
    *out << "paste(" << testing::PrintToString(std::get<Paste>(segment).text) << ")";
  }
}
} // namespace Keymap

namespace {

using Keymap::Keys;
using Keymap::Paste;
using Keymap::Segment;

constexpr KeyStroke plain(std::uint32_t code) { return {code, false}; }
constexpr KeyStroke shifted(std::uint32_t code) { return {code, true}; }

TEST(KeyCodes, CodeOfEveryKey) {
  const struct {
    Key key;
    std::uint32_t code;
  } cases[] = {{Key::enter, 40}, {Key::backspace, 42}, {Key::tab, 43},  {Key::escape, 41},
               {Key::up, 82},    {Key::down, 81},      {Key::left, 80}, {Key::right, 79}};
  for (const auto& row : cases) {
    EXPECT_EQ(KeyCodes::code(row.key), row.code) << rawValue(row.key);
  }
  // Shift, 225, is held around each shifted stroke, and Command, 227, together with V, 25, enters
  // a pasted text.
  EXPECT_EQ(KeyCodes::leftShift, 225u);
  EXPECT_EQ(KeyCodes::leftCommand, 227u);
  EXPECT_EQ(KeyCodes::v, 25u);
}

// A character here may be several bytes long, yet it gives one stroke or none: CR LF is a single
// Return, while LF CR and "ab" are two characters and give nothing. Letters count up from 4, so
// "z" is 4 + 25 = 29. Digits start with "1" at 30, and "0" comes after "9" at 39. A shifted symbol
// shares the code of its unshifted partner, as "-" and "_" share 45.
TEST(KeymapStroke, Table) {
  const struct {
    std::string character;
    std::optional<KeyStroke> expected;
  } cases[] = {
      {"a", plain(4)},
      {"z", plain(29)},
      {"A", shifted(4)},
      {"Z", shifted(29)},
      {"1", plain(30)},
      {"9", plain(38)},
      {"0", plain(39)},
      {"!", shifted(30)},
      {"@", shifted(31)},
      {"#", shifted(32)},
      {"$", shifted(33)},
      {"%", shifted(34)},
      {"^", shifted(35)},
      {"&", shifted(36)},
      {"*", shifted(37)},
      {"(", shifted(38)},
      {")", shifted(39)},
      {"\n", plain(40)},
      {"\r", plain(40)},
      {"\r\n", plain(40)},
      {"\t", plain(43)},
      {" ", plain(44)},
      {"-", plain(45)},
      {"_", shifted(45)},
      {"=", plain(46)},
      {"+", shifted(46)},
      {"[", plain(47)},
      {"{", shifted(47)},
      {"]", plain(48)},
      {"}", shifted(48)},
      {"\\", plain(49)},
      {"|", shifted(49)},
      {";", plain(51)},
      {":", shifted(51)},
      {"'", plain(52)},
      {"\"", shifted(52)},
      {"`", plain(53)},
      {"~", shifted(53)},
      {",", plain(54)},
      {"<", shifted(54)},
      {".", plain(55)},
      {">", shifted(55)},
      {"/", plain(56)},
      {"?", shifted(56)},
      {"\xc2\xa3", std::nullopt},  // pound sign
      {"\xc3\xa9", std::nullopt},  // precomposed e acute
      {"e\xcc\x81", std::nullopt}, // e + combining acute: two scalars
      {"\x7f", std::nullopt},      // DEL
      {"\x1b", std::nullopt},
      {std::string(1, '\0'), std::nullopt},
      {"\xff", std::nullopt}, // a malformed byte
      {"\n\r", std::nullopt},
      {"ab", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& row : cases) {
    // PrintToString quotes and escapes the text, so a NUL, a control byte or a malformed byte
    // stays visible in the failure message.
    EXPECT_EQ(Keymap::stroke(row.character), row.expected) << testing::PrintToString(row.character);
  }
}

TEST(KeymapStroke, ExactlyTheUsLayoutIsTypable) {
  int typable = 0;
  // Bytes from 128 up are left out because none of them is a whole UTF-8 character by itself.
  for (int byte = 0; byte < 128; ++byte) {
    if (const auto stroke = Keymap::stroke(std::string(1, static_cast<char>(byte)))) {
      ++typable;
      EXPECT_NE(stroke->code, 50u) << byte; // the non-US "#" key
    }
  }
  // Lower case, upper case, digits, then 36 others: the 32 ASCII punctuation marks with space,
  // tab, line feed and carriage return. That makes 98, so one character too many or too few fails
  // even if the table above does not list it.
  EXPECT_EQ(typable, 26 + 26 + 10 + 36);

  int symbols = 0;
  for (const auto& entry : Keymap::symbols()) {
    // An entry without a stroke is an empty optional and adds 0, so the sum counts the filled
    // entries. It has to agree with the 36 in the total above.
    symbols += entry.has_value();
  }
  EXPECT_EQ(symbols, 36);
}

// Neighbouring strokes gather in one Keys and neighbouring characters without a key in one Paste,
// and an empty text gives no segment at all. The split goes by whole characters, not bytes: in
// "xe" plus a combining accent plus "y", the "e" leaves the typed run and is pasted with its
// accent. "\n\r" is two characters here and so two Returns, although stroke() refuses the pair as
// one.
TEST(KeymapSegments, Table) {
  // Three four-byte scalars held together by two three-byte joiners: 18 bytes that must stay in
  // one Paste.
  const std::string family = "\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x91\xa7";
  const struct {
    const char* name;
    std::string text;
    std::vector<Segment> expected;
  } cases[] = {
      {"shifted letters and symbols", "Hi!", {Keys{{shifted(11), plain(12), shifted(30)}}}},
      {"accent in the middle",
       "h\xc3\xa9llo",
       {Keys{{plain(11)}}, Paste{"\xc3\xa9"}, Keys{{plain(15), plain(15), plain(18)}}}},
      {"CR LF is one Return", "a\r\nb", {Keys{{plain(4), plain(40), plain(5)}}}},
      {"lone line feed", "\n", {Keys{{plain(40)}}}},
      {"lone carriage return", "\r", {Keys{{plain(40)}}}},
      {"LF CR is two Returns", "\n\r", {Keys{{plain(40), plain(40)}}}},
      {"tab", "\t", {Keys{{plain(43)}}}},
      {"CJK", "\xe6\x97\xa5\xe6\x9c\xac", {Paste{"\xe6\x97\xa5\xe6\x9c\xac"}}},
      {"emoji", "\xf0\x9f\x91\x8d", {Paste{"\xf0\x9f\x91\x8d"}}},
      {"ZWJ sequence between letters", "a" + family + "b", {Keys{{plain(4)}}, Paste{family}, Keys{{plain(5)}}}},
      {"combining mark joins the ASCII letter before it",
       "xe\xcc\x81y",
       {Keys{{plain(27)}}, Paste{"e\xcc\x81"}, Keys{{plain(28)}}}},
      {"combining mark at the end", "e\xcc\x81", {Paste{"e\xcc\x81"}}},
      {"empty", "", {}},
      {"DEL is pasted", "x\x7fy", {Keys{{plain(27)}}, Paste{"\x7f"}, Keys{{plain(28)}}}},
      {"malformed bytes are pasted as they are",
       "ab\xff\xfe"
       "cd",
       {Keys{{plain(4), plain(5)}}, Paste{"\xff\xfe"}, Keys{{plain(6), plain(7)}}}},
      {"truncated sequence at the end", "a\xe2\x82", {Keys{{plain(4)}}, Paste{"\xe2\x82"}}},
      {"adjacent pasted characters form one run",
       "\xc3\xa9\xc3\xa8 \xc3\xa0",
       {Paste{"\xc3\xa9\xc3\xa8"}, Keys{{plain(44)}}, Paste{"\xc3\xa0"}}},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    // Equality covers the borders of the runs too: two Keys of one stroke each would not match one
    // Keys of two.
    EXPECT_EQ(Keymap::segments(row.text), row.expected);
  }
}

} // namespace
} // namespace vemra
