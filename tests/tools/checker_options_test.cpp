/*
 * Pins down the stream checker's command line: which arguments fill which option, and the exact
 * message for each line it refuses. Both tests go through parse(), which lets a case be written as
 * a plain list of words. Refusals are expected as a UsageError.
 */
#include "stream-checker/checker_options.hpp"

#include <gtest/gtest.h>

namespace vemra::checker {
namespace {

CheckerOptions parse(std::vector<std::string_view> arguments) { return CheckerOptions::parse(arguments); }

TEST(CheckerOptionsTest, ReadsEveryOption) {
  // The options are mixed on purpose. A lone dash after --timing is the input, as --timing takes
  // no value, and --png-last between the two pairs must not disturb them.
  const auto options = parse({"--json", "--png-frame", "3", "--png", "a.png", "--timing", "-", "--png-last", "last.png",
                              "--png-frame", "0", "--png", "b.png"});
  EXPECT_EQ(options.input, "-");
  EXPECT_TRUE(options.json);
  EXPECT_TRUE(options.timing);
  ASSERT_EQ(options.pngPictures.size(), 2u);
  // The pairs keep the order of the command line and are not sorted by picture number: 3 comes
  // before 0.
  EXPECT_EQ(options.pngPictures[0].pictureIndex, 3u);
  EXPECT_EQ(options.pngPictures[0].path, "a.png");
  EXPECT_EQ(options.pngPictures[1].pictureIndex, 0u);
  EXPECT_EQ(options.pngPictures[1].path, "b.png");
  EXPECT_EQ(options.pngLast, "last.png");

  const auto plain = parse({"stream.bin"});
  EXPECT_EQ(plain.input, "stream.bin");
  EXPECT_FALSE(plain.json);
  EXPECT_TRUE(plain.pngPictures.empty());
  // Help is accepted without a stream, while an empty command line is refused below.
  EXPECT_TRUE(parse({"--help"}).help);
}

// A picture number waits for the file name after it. When a second --png-frame comes first, as
// with 2 and then 3, the message names the 2 that was left without a file. An empty file name is
// refused like a --png with no number in front.
TEST(CheckerOptionsTest, RejectsWhatItCannotUnderstand) {
  const struct {
    std::vector<std::string_view> arguments;
    const char* message;
  } cases[] = {
      {{}, "no stream given (use - for standard input)"},
      {{"a", "b"}, "only one stream can be checked at a time"},
      {{"--jsn", "a"}, "unknown option --jsn"},
      {{"a", "--png-frame"}, "--png-frame needs a value"},
      {{"a", "--png-frame", "x1", "--png", "p"}, "--png-frame needs a picture number, not \"x1\""},
      {{"a", "--png-frame", "-1", "--png", "p"}, "--png-frame needs a picture number, not \"-1\""},
      {{"a", "--png-frame", "", "--png", "p"}, "--png-frame needs a picture number, not \"\""},
      {{"a", "--png-frame", "2"}, "--png-frame 2 has no --png file"},
      {{"a", "--png-frame", "2", "--png-frame", "3", "--png", "p"}, "--png-frame 2 has no --png file"},
      {{"a", "--png", "p"}, "--png needs a --png-frame in front of it and a file name"},
      {{"a", "--png-frame", "1", "--png", ""}, "--png needs a --png-frame in front of it and a file name"},
      {{"a", "--png-last"}, "--png-last needs a value"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    try {
      parse(c.arguments);
      // Reached only when nothing was thrown. It records the failure without leaving the loop, so
      // the remaining cases still run.
      ADD_FAILURE() << "accepted";
    } catch (const UsageError& error) {
      // Compares the characters of the whole message, so a change of wording in the parser must be
      // made in this table too.
      EXPECT_STREQ(error.what(), c.message);
    }
  }
}

} // namespace
} // namespace vemra::checker
