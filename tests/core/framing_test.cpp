/*
 * Pins the byte layout of the stream framing: a type byte, a four-byte big-endian length and the
 * payload, and inside an H.264 payload a timestamp and key flag ahead of the Annex B bytes.
 * Expected bytes are spelled out through the hex helpers, so no check relies on the encoder to
 * work out its own answer. Capacities are compared as well as contents, so a change that builds a
 * buffer in growing steps fails here even when its bytes are right.
 */
#include "core/framing.hpp"

#include "hex_bytes.hpp"

#include <gtest/gtest.h>

#include <sys/mman.h>

#include <optional>
#include <stdexcept>

namespace vemra {
namespace {

using test::bytesOf;
using test::hex;

TEST(StreamMessageTypeTest, RawValuesOneToFourAreTheOnlyTypes) {
  const struct {
    std::uint8_t raw;
    std::optional<StreamMessageType> type;
  } cases[] = {
      {0, std::nullopt},
      {1, StreamMessageType::config},
      {2, StreamMessageType::h264},
      {3, StreamMessageType::picture},
      {4, StreamMessageType::event},
      {5, std::nullopt},
      {255, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(int{c.raw});
    EXPECT_EQ(streamMessageTypeFromRaw(c.raw), c.type);
    // The reverse mapping is checked just for rows that hold a type, since 0, 5 and 255 leave
    // nothing to dereference.
    if (c.type) {
      EXPECT_EQ(rawValue(*c.type), c.raw);
    }
  }
}

TEST(FramingTest, FrameIsTypeThenBigEndianLengthThenPayload) {
  const struct {
    const char* name;
    StreamMessageType type;
    Bytes payload;
    // Written by hand, not derived from the payload: the booted event is 33 bytes of JSON, hence
    // 00000021.
    Bytes header;
  } cases[] = {
      {"empty", StreamMessageType::h264, {}, hex("02 00000000")},
      {"booted event", StreamMessageType::event, bytesOf(R"({"state":"booted","type":"state"})"), hex("04 00000021")},
      {"256 bytes", StreamMessageType::config, Bytes(256, 0xAB), hex("01 00000100")},
      {"65536 bytes", StreamMessageType::picture, Bytes(65536, 0x5A), hex("03 00010000")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes expected = c.header;
    expected.insert(expected.end(), c.payload.begin(), c.payload.end());
    const Bytes frame = Framing::frame(c.type, c.payload);
    EXPECT_EQ(frame, expected);
    EXPECT_EQ(frame.size(), Framing::headerSize + c.payload.size());
    EXPECT_EQ(frame.capacity(), frame.size()) << "reserved at its final size";
  }
}

TEST(FramingTest, FrameRefusesAPayloadTheLengthFieldCannotHold) {
  // Address space only: the payload is never touched, so PROT_NONE proves the
  // check comes before any copy.
  const std::size_t size = std::size_t{1} << 32;
  // The size, 2^32, is one more than 4294967295, the largest length four bytes can hold. A read
  // through this mapping would crash the test, not just fail it.
  void* memory = mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (memory == MAP_FAILED) {
    GTEST_SKIP() << "cannot reserve 4 GiB of address space";
  }
  const std::span payload(static_cast<const std::uint8_t*>(memory), size);
  // EXPECT carries on after a failure where ASSERT would return, so the mapping is still released
  // below.
  EXPECT_THROW(Framing::frame(StreamMessageType::h264, payload), std::length_error);
  munmap(memory, size);
}

TEST(FramingTest, AppendUInt32KeepsWhatIsThereAndAddsMostSignificantFirst) {
  Bytes buffer = hex("AA");
  Framing::appendUInt32(buffer, 0xDEADBEEF);
  // A small value shows that leading zeros are written: 7 still takes four bytes.
  Framing::appendUInt32(buffer, 7);
  EXPECT_EQ(buffer, hex("AA DEADBEEF 00000007"));
}

TEST(FramingTest, ReadBigEndianReadsMostSignificantFirst) {
  const struct {
    // The rows run from no bytes, which read as 0, to eight bytes, which fill the 64-bit result.
    Bytes bytes;
    std::uint64_t expected;
  } cases[] = {
      {{}, 0},
      {hex("07"), 7},
      {hex("DEADBEEF"), 0xDEADBEEF},
      {hex("01020304 05060708"), 0x0102030405060708},
      {hex("FFFFFFFF FFFFFFFF"), UINT64_MAX},
  };
  for (const auto& c : cases) EXPECT_EQ(Framing::readBigEndian(c.bytes), c.expected) << c.bytes.size() << " bytes";
}

TEST(FramingTest, H264PayloadIsTimestampThenKeyFlagThenAnnexB) {
  const struct {
    const char* name;
    // 1'500'000 is 0x16E360, so the first row's payload opens with 00000000 0016E360.
    std::uint64_t timestampMicros;
    bool keyFrame;
    Bytes annexB;
    Bytes expected;
  } cases[] = {
      {"1.5 s key frame", 1'500'000, true, hex("00000001 65"), hex("00000000 0016E360 01 00000001 65")},
      {"zero, empty", 0, false, {}, hex("00000000 00000000 00")},
      {"every timestamp byte", 0x0102030405060708, false, hex("00000001 41"), hex("01020304 05060708 00 00000001 41")},
      {"largest timestamp", UINT64_MAX, true, {}, hex("FFFFFFFF FFFFFFFF 01")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes payload = Framing::h264Payload(c.timestampMicros, c.keyFrame, c.annexB);
    EXPECT_EQ(payload, c.expected);
    EXPECT_EQ(payload.capacity(), payload.size()) << "reserved at its final size";
  }
}

} // namespace
} // namespace vemra
