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

// A header that announces more than a frame may hold ends the stream at
// once, before its payload: nothing waits for it, nothing after it is kept.
TEST(FrameReaderTest, AFrameLongerThanAnyIsRefusedAtItsHeader) {
  const struct {
    const char* header;
    std::optional<std::string> refusal;
  } cases[] = {
      {"02 FF FF FF FF", "frame 1 announces 4294967295 payload bytes, more than the 67108864 a frame may hold"},
      {"02 04 00 00 01", "frame 1 announces 67108865 payload bytes, more than the 67108864 a frame may hold"},
      {"02 04 00 00 00", std::nullopt}, // the longest there may be: it waits for its bytes
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.header);
    FrameReader reader;
    reader.append(hex("04 00 00 00 02 7B 7D"));
    reader.append(hex(c.header));
    ASSERT_NE(reader.next(), std::nullopt);
    EXPECT_EQ(reader.next(), std::nullopt);
    EXPECT_EQ(reader.refusal(), c.refusal);
    reader.append(Bytes(4096, 0));
    EXPECT_EQ(reader.next(), std::nullopt);
    if (c.refusal) {
      EXPECT_EQ(reader.bytesRead(), 7u) << "the refused frame's bytes are not kept";
    }
  }
}

} // namespace
} // namespace vemra
