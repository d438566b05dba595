#include "viewer/page_input.hpp"

#include "core/input_command.hpp"

#include <gtest/gtest.h>

namespace vemra::viewer {
namespace {

TEST(PageInputTest, OnlyOneJsonObjectOnOneLineWithinTheLimitPasses) {
  const std::string envelope = R"({"type":"text","text":""})";
  const std::string largest =
      R"({"type":"text","text":")" + std::string(InputCommand::maxLineLength - 1 - envelope.size(), 'a') + R"("})";
  ASSERT_EQ(largest.size(), InputCommand::maxLineLength - 1);
  const struct {
    std::string message;
    std::size_t size;
    bool text;
    std::optional<std::string> refusal;
  } cases[] = {
      {R"({"type":"touch","phase":"down","x":0.5,"y":0.5})", 0, true, std::nullopt},
      {R"({"type":"nonsense"})", 0, true, std::nullopt}, // the helper answers that one itself
      {R"( {"type":"keyframe"} )", 0, true, std::nullopt},
      {largest, 0, true, std::nullopt},
      {largest, largest.size() + 1, true,
       "Refused a message of 1048576 bytes from the page: the limit is 1048575 bytes."},
      {"{}", 0, false, "Refused a binary message from the page: input is one JSON object per text message."},
      {"{\"type\":\n\"keyframe\"}", 0, true, "Refused a message from the page: it holds a line break."},
      {"{\"type\":\"keyframe\"}\r", 0, true, "Refused a message from the page: it holds a line break."},
      {"[1,2]", 0, true, "Refused a message from the page: it is not one JSON object."},
      {R"("touch")", 0, true, "Refused a message from the page: it is not one JSON object."},
      {R"({"type":"keyframe"}{})", 0, true, "Refused a message from the page: it is not one JSON object."},
      {"", 0, true, "Refused a message from the page: it is not one JSON object."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message.substr(0, 60));
    EXPECT_EQ(PageInput::refusal(c.message, c.size ? c.size : c.message.size(), c.text), c.refusal);
  }
}

} // namespace
} // namespace vemra::viewer
