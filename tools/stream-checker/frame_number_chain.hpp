#pragma once

#include "stream-checker/annex_b_units.hpp"
#include "stream-checker/nal_bits.hpp"

#include <cstdint>
#include <optional>
#include <vector>

namespace vemra::checker {

// Follows frame_num through the pictures of a stream to find one whose
// reference picture never arrived. A decoder conceals such a loss without a
// word, so this is the only way to see it: after a reference picture with
// frame_num n, the next picture carries n or n + 1 (modulo MaxFrameNum), and
// only an IDR picture starts afresh. Streams whose SPS allows gaps in
// frame_num are not followed; the memory-management reset (MMCO 5), which
// x264 does not use, is not recognised.
class FrameNumberChain {
public:
  struct Gap {
    std::uint32_t frameNum = 0;    // of the picture that came
    std::uint32_t previousRef = 0; // of the last reference picture before it
  };

  // The next access unit's NAL units, in stream order. Absent when its
  // picture follows on, starts afresh, or cannot be read (no SPS seen yet,
  // or syntax this reader does not follow).
  std::optional<Gap> add(const std::vector<NalUnit>& units);

private:
  // False when the SPS cannot be read or its stream cannot be followed.
  bool readSps(const NalUnit& sps);
  static bool skipPictureOrderCount(NalBits& in);
  std::optional<Gap> follow(const NalUnit& slice);

  int frameNumBits_ = 0; // 0: no SPS read yet
  bool separateColourPlanes_ = false;
  std::optional<std::uint32_t> previousRef_;
};

} // namespace vemra::checker
