/*
 * Percent-encodes sample texts and compares them with fixed results, multi-byte and empty ones
 * included.
 */
#include "viewer/query_string.hpp"

#include <gtest/gtest.h>

namespace vemra::viewer {
namespace {

TEST(QueryStringTest, EncodesEveryByteButTheUnreserved) {
  const struct {
    std::string text;
    std::string encoded;
  } cases[] = {
      {"1A2B-c3d4_e.f~", "1A2B-c3d4_e.f~"},
      {"a b&c=d/e?f#", "a%20b%26c%3Dd%2Fe%3Ff%23"},
      {"é\n%", "%C3%A9%0A%25"},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(QueryString::encoded(c.text), c.encoded) << c.text;
    // An unescaped & or # in x would split or cut the query before y.
    EXPECT_EQ(QueryString::value("/?x=" + QueryString::encoded(c.text) + "&y=1", "y"), "1") << c.text;
  }
}

} // namespace
} // namespace vemra::viewer
