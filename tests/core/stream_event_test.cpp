/*
 * Fixes the exact JSON text of the state, notice and ended events, and checks that equality looks
 * at the kind of an event as well as its text.
 */
#include "core/stream_event.hpp"

#include "hex_bytes.hpp"

#include <gtest/gtest.h>

namespace vemra {
namespace {

// The keys come out sorted, and "message", "reason" and "state" all sort before "type". A slash is
// escaped, while UTF-8 passes through unchanged.
TEST(StreamEventTest, JsonHasTheCaseKeyBeforeType) {
  const struct {
    StreamEvent event;
    std::string expected;
  } cases[] = {
      {StreamEvent::state("booted"), R"({"state":"booted","type":"state"})"},
      {StreamEvent::ended("Input closed."), R"({"reason":"Input closed.","type":"ended"})"},
      {StreamEvent::notice("a/b"), R"({"message":"a\/b","type":"notice"})"},
      {StreamEvent::notice("say \"no\" \\ then\nstop"), R"({"message":"say \"no\" \\ then\nstop","type":"notice"})"},
      {StreamEvent::ended("caf\xC3\xA9"), "{\"reason\":\"caf\xC3\xA9\",\"type\":\"ended\"}"},
      {StreamEvent::state(""), R"({"state":"","type":"state"})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(test::textOf(c.event.json()), c.expected);
  }
}

// Counted out: 2 braces, 7 + 1 + 8 for the state pair, 1 comma, and 6 + 1 + 7 for the type pair.
TEST(StreamEventTest, BootedEventIs33Bytes) { EXPECT_EQ(StreamEvent::state("booted").json().size(), 33u); }

TEST(StreamEventTest, CasesWithTheSameTextDiffer) {
  EXPECT_NE(StreamEvent::state("x"), StreamEvent::notice("x"));
  EXPECT_NE(StreamEvent::notice("x"), StreamEvent::ended("x"));
  EXPECT_EQ(StreamEvent::ended("x"), StreamEvent::ended("x"));
  EXPECT_EQ(StreamEvent::notice("x").kind(), StreamEvent::Kind::notice);
}

} // namespace
} // namespace vemra
