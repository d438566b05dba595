/*
 * Packs tiny H.264 parameter sets and slice headers bit by bit and feeds them picture by picture
 * to one FrameNumberChain per case, noting the indexes at which it reports a gap. A case is a list
 * of pictures, which slice() turns into NAL units, with an SPS in front of the IDR ones. The chain
 * carries state from one add() to the next, so the pictures must go in stream order.
 */
#include "stream-checker/frame_number_chain.hpp"

#include "core/bytes.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace vemra::checker {
namespace {

// Writes the bits of a NAL unit, its header byte first.
class NalWriter {
public:
  explicit NalWriter(std::uint8_t header) : bytes_{header} {}

  NalWriter& bits(std::uint32_t value, int count) {
    for (int i = count - 1; i >= 0; --i) bit((value >> i) & 1u);
    return *this;
  }
  // Unsigned Exp-Golomb code: value + 1 in binary, led by one zero fewer than it has digits. For
  // 5, coded is 110b and length is 2, so 00110 is written; for 0 it is the single bit 1.
  NalWriter& ue(std::uint32_t value) {
    const std::uint32_t coded = value + 1;
    int length = 0;
    while ((coded >> length) > 1) ++length;
    bits(0, length);
    return bits(coded, length + 1);
  }
  // The stop bit and the padding.
  Bytes finish() {
    bit(1);
    while (used_ != 0) bit(0);
    return bytes_;
  }

private:
  void bit(std::uint32_t value) {
    if (used_ == 0) bytes_.push_back(0);
    bytes_.back() |= static_cast<std::uint8_t>(value << (7 - used_));
    used_ = (used_ + 1) % 8;
  }

  Bytes bytes_;
  int used_ = 0;
};

constexpr int frameNumBits = 4; // MaxFrameNum 16

// Ends right after the flag that allows gaps, so the chain has to manage without the picture size
// that follows in a full SPS. Without gaps the bytes are 67 42 00 1E DA 40. No two zero bytes
// meet, so no emulation prevention byte is needed.
Bytes sps(bool gapsAllowed) {
  return NalWriter(0x67)
      .bits(66, 8) // Baseline: no chroma format fields
      .bits(0, 8)
      .bits(30, 8)
      .ue(0)                // SPS id
      .ue(frameNumBits - 4) // log2_max_frame_num_minus4
      .ue(2)                // picture order count type
      .ue(1)                // max_num_ref_frames
      .bits(gapsAllowed ? 1 : 0, 1)
      .finish();
}

struct Picture {
  bool idr;
  bool reference;
  std::uint32_t frameNum;
};

Bytes slice(const Picture& p) {
  // The header byte is 0x65 for idr, 0x61 for ref() and 0x01 for nonRef(). ref(3) becomes 61 9A
  // 70.
  const auto header = static_cast<std::uint8_t>((p.reference ? 0x60 : 0x00) | (p.idr ? 5 : 1));
  return NalWriter(header).ue(0).ue(p.idr ? 7 : 5).ue(0).bits(p.frameNum, frameNumBits).finish();
}

constexpr Picture idr{true, true, 0};
constexpr Picture ref(std::uint32_t n) { return {false, true, n}; }
constexpr Picture nonRef(std::uint32_t n) { return {false, false, n}; }

} // namespace

TEST(FrameNumberChain, FindsOnlyPicturesWhoseReferenceNeverArrived) {
  std::vector<Picture> wrapping{idr};
  for (std::uint32_t n = 1; n <= 17; ++n) wrapping.push_back(ref(n % 16));
  const struct {
    const char* name;
    bool gapsAllowed;
    std::vector<Picture> pictures;
    std::vector<std::size_t> gaps; // indexes of the pictures reported
  } cases[] = {
      {"references counting up", false, {idr, ref(1), ref(2), ref(3)}, {}},
      {"a lost reference", false, {idr, ref(1), ref(3), ref(4)}, {2}},
      {"non-reference pictures share the next number", false, {idr, nonRef(1), nonRef(1), ref(1), ref(2)}, {}},
      {"a number repeated after a non-reference picture", false, {idr, ref(1), nonRef(2), ref(2)}, {}},
      {"a non-reference picture moves nothing on", false, {idr, ref(1), nonRef(2), ref(3)}, {3}},
      {"counting past MaxFrameNum wraps to 0", false, wrapping, {}},
      {"a jump across the wrap", false, {idr, ref(1), ref(15)}, {2}},
      {"an IDR picture starts afresh, even after a gap", false, {idr, ref(5), idr, ref(1)}, {1}},
      {"a stream allowed to skip numbers is not followed", true, {idr, ref(3), ref(9)}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FrameNumberChain chain;
    const Bytes parameters = sps(c.gapsAllowed);
    std::vector<std::size_t> gaps;
    for (std::size_t i = 0; i < c.pictures.size(); ++i) {
      const Bytes picture = slice(c.pictures[i]);
      std::vector<NalUnit> units{{NalType::sps, parameters}, {static_cast<std::uint8_t>(picture[0] & 0x1F), picture}};
      // Other pictures come without the SPS, so the chain must remember the frame number size and
      // the gap flag from the IDR picture.
      if (!c.pictures[i].idr) units.erase(units.begin());
      if (const auto gap = chain.add(units)) {
        gaps.push_back(i);
        // The gap names the number of the picture that revealed it, not the number that was
        // skipped.
        EXPECT_EQ(gap->frameNum, c.pictures[i].frameNum);
      }
    }
    EXPECT_EQ(gaps, c.gaps);
  }
}

} // namespace vemra::checker
