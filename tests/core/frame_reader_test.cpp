/*
 * Checks that FrameReader gives the same frames however the stream is split between calls to
 * append, and that it describes an incomplete frame left at the end.
 */
#include "core/frame_reader.hpp"

#include "hex_bytes.hpp"

#include <gtest/gtest.h>

namespace vemra {
namespace {

using test::hex;

// Two frames, an event of 2 bytes and a config of 1, cut at every point.
TEST(FrameReaderTest, FramesComeWholeHoweverTheBytesArrive) {
  // A frame is a type byte, a four-byte length with the high byte first, and the payload. The
  // first takes 5 + 2 bytes, so the second starts at offset 7.
  const Bytes stream = hex("04 00 00 00 02 7B 7D 01 00 00 00 01 41");
  for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
    SCOPED_TRACE(cut);
    FrameReader reader;
    std::vector<RawFrame> frames;
    reader.append({stream.data(), cut});
    while (auto frame = reader.next()) frames.push_back(*frame);
    reader.append({stream.data() + cut, stream.size() - cut});
    while (auto frame = reader.next()) frames.push_back(*frame);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].type, 4);
    EXPECT_EQ(frames[0].payload, hex("7B 7D"));
    EXPECT_EQ(frames[1].type, 1);
    EXPECT_EQ(frames[1].payload, hex("41"));
    EXPECT_EQ(frames[1].offset, 7u);
    EXPECT_EQ(reader.leftoverProblem(), std::nullopt);
  }
}

TEST(FrameReaderTest, ACutFrameAtTheEndIsNamed) {
  const struct {
    const char* bytes;
    const char* problem;
  } cases[] = {
      {"04 00 00", "truncated frame: the stream ends 3 bytes into a 5-byte frame header"},
      {"02 00 00 01 00 AA", "truncated frame: the header announces 256 payload bytes but only 1 follow"},
  };
  for (const auto& c : cases) {
    FrameReader reader;
    reader.append(hex(c.bytes));
    // An incomplete frame is held back, not returned in part; only leftoverProblem tells it from a
    // clean end.
    EXPECT_EQ(reader.next(), std::nullopt);
    EXPECT_EQ(reader.leftoverProblem(), c.problem);
  }
}

} // namespace
} // namespace vemra
