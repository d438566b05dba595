/*
 * Checks three ways of packing H.264 data: a codec string taken from an SPS, an avcC record built
 * from one SPS and one PPS, and length-prefixed NAL units rewritten as Annex B. Input that cannot
 * be packed must give an empty optional, never a partial result. The Annex B output must also be
 * allocated at exactly its final size, which the last test checks for each length size from one to
 * four.
 */
#include "core/h264_packing.hpp"

#include "hex_bytes.hpp"

#include <gtest/gtest.h>

#include <optional>

namespace vemra {
namespace {

using test::hex;

TEST(H264PackingTest, CodecStringIsProfileConstraintsAndLevelInLowercaseHex) {
  const struct {
    // The first byte plays no part, as the 00 row shows. The next three become the hex digits, so
    // four bytes are the minimum, and 0A must keep its leading zero.
    Bytes sps;
    std::optional<std::string> expected;
  } cases[] = {
      {hex("67 64 00 28 AC"), "avc1.640028"},
      {hex("67 42 C0 1E"), "avc1.42c01e"},
      {hex("00 FF 0A B0"), "avc1.ff0ab0"},
      {hex("67 64 00"), std::nullopt},
      {{}, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(H264Packing::codecString(c.sps), c.expected);
  }
}

TEST(H264PackingTest, AvcCHoldsOneSpsAndOnePps) {
  // Bytes 64 00 28 are repeated from the SPS near the front. Each set then follows its two-byte
  // length, 0005 and 0004, with a count in front: E1 for the SPS and 01 for the PPS.
  EXPECT_EQ(H264Packing::avcC(hex("67 64 00 28 AC"), hex("68 EE 3C 80")),
            hex("01 64 00 28 FF E1 00 05 67 64 00 28 AC 01 00 04 68 EE 3C 80"));
}

TEST(H264PackingTest, AvcCLengthLimits) {
  const struct {
    const char* name;
    // The upper limit of 65535 comes from the two-byte length fields, and 65536 is the first size
    // that no longer fits.
    std::size_t spsSize;
    std::size_t ppsSize;
    bool present;
  } cases[] = {
      {"smallest", 4, 1, true},   {"largest", 65535, 65535, true}, {"short SPS", 3, 4, false},
      {"empty PPS", 5, 0, false}, {"long SPS", 65536, 4, false},   {"long PPS", 5, 65536, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes sps(c.spsSize, 0x11);
    const Bytes pps(c.ppsSize, 0x22);
    if (!sps.empty()) {
      sps[0] = 0x67;
    }
    const auto record = H264Packing::avcC(sps, pps);
    // Stops the test on a mismatch, so the byte checks below never index a record of the wrong
    // kind or, with the next line, the wrong size.
    ASSERT_EQ(record.has_value(), c.present);
    if (record) {
      // The 11 fixed bytes are six up to the SPS count, two of SPS length, one PPS count and two
      // of PPS length.
      ASSERT_EQ(record->size(), 11 + c.spsSize + c.ppsSize);
      // The bytes are promoted to int before the shift, which is why the expected size is cast to
      // int.
      EXPECT_EQ((*record)[6] << 8 | (*record)[7], static_cast<int>(c.spsSize));
      EXPECT_EQ((*record)[9 + c.spsSize] << 8 | (*record)[10 + c.spsSize], static_cast<int>(c.ppsSize));
      EXPECT_EQ(record->back(), 0x22);
    }
  }
}

TEST(H264PackingTest, AnnexBRewritesLengthsAsStartCodes) {
  const struct {
    const char* name;
    Bytes input;
    int nalLengthSize;
    std::vector<Bytes> parameterSets;
    // One bad unit voids the whole result, even after a good unit or with parameter sets supplied.
    // A length size outside 1 to 4 is refused even when the input is empty.
    std::optional<Bytes> expected;
  } cases[] = {
      {"one unit", hex("00000002 6588"), 4, {}, hex("00000001 6588")},
      {"parameter sets first",
       hex("00000002 6588"),
       4,
       {hex("6764"), hex("68EE")},
       hex("00000001 6764 00000001 68EE 00000001 6588")},
      {"empty parameter set skipped",
       hex("00000002 6588"),
       4,
       {hex("6764"), {}, hex("68EE")},
       hex("00000001 6764 00000001 68EE 00000001 6588")},
      {"two-byte lengths", hex("0001 41 0002 419A"), 2, {}, hex("00000001 41 00000001 419A")},
      {"one-byte lengths", hex("01 41 02 419A"), 1, {}, hex("00000001 41 00000001 419A")},
      {"three-byte lengths", hex("000001 41 000002 419A"), 3, {}, hex("00000001 41 00000001 419A")},
      {"start-code-like bytes copied as they are", hex("00000004 00000003"), 4, {}, hex("00000001 00000003")},
      {"empty input", {}, 4, {}, Bytes{}},
      {"empty input keeps parameter sets", {}, 4, {hex("6764"), hex("68EE")}, hex("00000001 6764 00000001 68EE")},
      {"length past the end", hex("00000005 6588"), 4, {}, std::nullopt},
      {"zero length", hex("00000000"), 4, {}, std::nullopt},
      {"length field cut short", hex("000001"), 4, {}, std::nullopt},
      {"bad second unit", hex("00000001 65 00000002 41"), 4, {hex("6764")}, std::nullopt},
      {"trailing byte", hex("00000001 65 00"), 4, {}, std::nullopt},
      {"length size 0", hex("00000002 6588"), 0, {}, std::nullopt},
      {"length size 5", hex("0000000002 6588"), 5, {}, std::nullopt},
      {"length size 0, empty input", {}, 0, {}, std::nullopt},
      {"negative length size", {}, -1, {}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto out = H264Packing::annexB(c.input, c.nalLengthSize, c.parameterSets);
    EXPECT_EQ(out, c.expected);
    if (out) {
      EXPECT_EQ(out->capacity(), out->size());
    }
  }
}

TEST(H264PackingTest, AnnexBReservesItsOutputOnceAtItsExactSize) {
  // The empty set in the middle must add neither a start code nor reserved space.
  const std::vector<Bytes> parameterSets = {Bytes(90, 0x67), {}, Bytes(40, 0x68)};
  for (std::size_t n = 1; n <= 4; ++n) {
    SCOPED_TRACE(n);
    Bytes input;
    for (const std::uint8_t size : {1, 200, 3, 1, 1}) {
      // Writes the length big-endian in n bytes: n - 1 zeros, then the size, which therefore has
      // to fit one byte.
      input.insert(input.end(), n - 1, 0);
      input.push_back(size);
      input.insert(input.end(), size, 0x41);
    }
    const auto out = H264Packing::annexB(input, static_cast<int>(n), parameterSets);
    ASSERT_TRUE(out.has_value());
    // Each of the five units trades an n-byte length for a four-byte start code. For n = 1 the
    // input is 5 + 206 = 211 bytes, so the output is 211 + 15 + 138 = 364. A reservation based on
    // input size alone would be too small for n below 4.
    EXPECT_EQ(out->size(), input.size() + 5 * (4 - n) + 4 + 90 + 4 + 40);
    EXPECT_EQ(out->capacity(), out->size());
  }
}

} // namespace
} // namespace vemra
