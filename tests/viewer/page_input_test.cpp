/*
 * Checks the verdict PageInput::refusal gives on a single message from the page: nullopt lets it
 * pass, otherwise the text says what was wrong with it. One table holds messages that pass and
 * messages that fail, and each text is compared whole.
 */
#include "viewer/page_input.hpp"

#include "core/input_command.hpp"

#include <gtest/gtest.h>

namespace vemra::viewer {
namespace {

// JSON allows a line break between tokens, so a parser alone would accept the rows that hold one;
// they are refused because a message has to stay on one line.
TEST(PageInputTest, OnlyOneJsonObjectOnOneLineWithinTheLimitPasses) {
  const std::string envelope = R"({"type":"text","text":""})";
  // The envelope is 25 bytes, so 1048551 letters bring the message to exactly 1048576, the longest
  // that may pass.
  const std::string largest =
      R"({"type":"text","text":")" + std::string(InputCommand::maxLineLength - envelope.size(), 'a') + R"("})";
  ASSERT_EQ(largest.size(), InputCommand::maxLineLength);
  const struct {
    // A std::string, since two rows carry a zero byte: code that stopped there, as with a C
    // string, would judge only what stands before it.
    std::string message;
    // 0 stands for the message's own length. The one other value claims a byte more than the
    // limit, without a longer message having to be built.
    std::size_t size;
    // False for a message sent as binary, which is refused even though "{}" is a JSON object.
    bool text;
    std::optional<std::string> refusal;
  } cases[] = {
      {R"({"type":"touch","phase":"down","x":0.5,"y":0.5})", 0, true, std::nullopt},
      // The helper's own rules: what it would ignore is refused, and said.
      {R"({"type":"nonsense"})", 0, true, R"(Refused a message from the page: unknown input type "nonsense".)"},
      {R"({"type":"key","key":"nokey"})", 0, true,
       R"(Refused a message from the page: invalid input: unknown key "nokey".)"},
      {std::string(R"({"type":"bogus"})") + '\0' + R"({"type":"keyframe"})", 0, true,
       "Refused a message from the page: it is not one JSON object."},
      {std::string(R"({"type":"keyframe"})") + '\0', 0, true,
       "Refused a message from the page: it is not one JSON object."},
      // A number beyond a double's range is a value that is not a number to
      // the helper, not a broken line.
      {R"({"type":"keyframe","extra":1e999})", 0, true, std::nullopt},
      {"\xC2\xA0{\"type\":\"keyframe\"}\t", 0, true, std::nullopt}, // the helper trims the same white space
      {R"( {"type":"keyframe"} )", 0, true, std::nullopt},
      {largest, 0, true, std::nullopt},
      {largest, largest.size() + 1, true,
       "Refused a message of 1048577 bytes from the page: the limit is 1048576 bytes."},
      {"{}", 0, false, "Refused a binary message from the page: input is one JSON object per text message."},
      {"{\"type\":\n\"keyframe\"}", 0, true, "Refused a message from the page: it holds a line break."},
      {"{\"type\":\"keyframe\"}\r", 0, true, "Refused a message from the page: it holds a line break."},
      {"[1,2]", 0, true, "Refused a message from the page: it is not one JSON object."},
      {R"("touch")", 0, true, "Refused a message from the page: it is not one JSON object."},
      {R"({"type":"keyframe"}{})", 0, true, "Refused a message from the page: it is not one JSON object."},
      {R"({"type":"keyframe"} x)", 0, true, "Refused a message from the page: it is not one JSON object."},
      {"", 0, true, "Refused a message from the page: it is not one JSON object."},
  };
  for (const auto& c : cases) {
    // Cut short because the largest messages would put a mebibyte each into a failure's output.
    SCOPED_TRACE(c.message.substr(0, 60));
    EXPECT_EQ(PageInput::refusal(c.message, c.size ? c.size : c.message.size(), c.text), c.refusal);
  }
}

} // namespace
} // namespace vemra::viewer
