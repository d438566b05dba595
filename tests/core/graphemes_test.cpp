/*
 * Checks how UTF-8 text is cut into the characters a reader sees, first by iterating over the
 * pieces and then by asking how many bytes a given number of characters takes. Malformed input
 * must not be dropped or merged: each bad byte comes out as a character of its own.
 */
#include "core/graphemes.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vemra {
namespace {

// Copies each piece into a string, so a failed comparison can print whole vectors and the result
// does not depend on the views.
std::vector<std::string> characters(std::string_view text) {
  std::vector<std::string> result;
  for (std::string_view character : Graphemes::Characters(text)) {
    result.emplace_back(character);
  }
  return result;
}

TEST(Graphemes, SplitsIntoExtendedClusters) {
  const struct {
    const char* name;
    std::string text;
    // Joined to one another, the expected pieces give back the text. Regional indicators pair from
    // the left, so three of them make one pair and a single.
    std::vector<std::string> expected;
  } cases[] = {
      {"empty", "", {}},
      {"ascii", "ab", {"a", "b"}},
      {"CR LF", "\r\n", {"\r\n"}},
      {"CR CR LF", "\r\r\n", {"\r", "\r\n"}},
      {"LF CR", "\n\r", {"\n", "\r"}},
      {"combining mark after ASCII", "ae\xcc\x81", {"a", "e\xcc\x81"}},
      {"ZWJ after ASCII", "a\xe2\x80\x8d", {"a\xe2\x80\x8d"}},
      {"combining mark after CR LF stays apart", "\r\n\xcc\x81", {"\r\n", "\xcc\x81"}},
      {"spacing mark", "\xe0\xa4\x95\xe0\xa4\xbf", {"\xe0\xa4\x95\xe0\xa4\xbf"}},
      {"hangul jamo", "\xe1\x84\x80\xe1\x85\xa1\xe1\x86\xa8", {"\xe1\x84\x80\xe1\x85\xa1\xe1\x86\xa8"}},
      {"skin tone", "\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd", {"\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd"}},
      {"ZWJ family",
       "\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x91\xa7",
       {"\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x91\xa7"}},
      {"three regional indicators",
       "\xf0\x9f\x87\xaf\xf0\x9f\x87\xb5\xf0\x9f\x87\xab",
       {"\xf0\x9f\x87\xaf\xf0\x9f\x87\xb5", "\xf0\x9f\x87\xab"}},
      {"CJK", "\xe6\x97\xa5\xe6\x9c\xac", {"\xe6\x97\xa5", "\xe6\x9c\xac"}},
      {"malformed bytes one by one", "\xff\xfe", {"\xff", "\xfe"}},
      {"truncated sequence", "a\xe2\x82", {"a", "\xe2", "\x82"}},
      {"lone combining lead byte after a letter", "e\xcc", {"e", "\xcc"}},
      {"encoded surrogate is malformed", "\xed\xa0\x80", {"\xed", "\xa0", "\x80"}},
      {"malformed byte does not join a combining mark", "\xff\xcc\x81", {"\xff", "\xcc\x81"}},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(characters(row.text), row.expected);
  }
}

TEST(Graphemes, PrefixLengthCountsCharacters) {
  // The literal is split before "c" because a hex escape takes in every hex digit that follows it.
  // The characters end at bytes 1, 3, 4, 12 and 13, the flag alone taking eight bytes.
  const std::string text = "a\r\nb\xf0\x9f\x87\xaf\xf0\x9f\x87\xb5"
                           "c";
  EXPECT_EQ(Graphemes::prefixLength(text, 0), 0u);
  EXPECT_EQ(Graphemes::prefixLength(text, 2), 3u);
  EXPECT_EQ(Graphemes::prefixLength(text, 4), 12u);
  EXPECT_EQ(Graphemes::prefixLength(text, 5), text.size());
  // A count beyond the five characters present gives the whole length.
  EXPECT_EQ(Graphemes::prefixLength(text, 100), text.size());
}

} // namespace
} // namespace vemra
