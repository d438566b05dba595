#include "stream-checker/frame_number_chain.hpp"

#include <algorithm>
#include <iterator>

namespace vemra::checker {
namespace {

// The profiles whose SPS carries the chroma format and bit depths.
constexpr std::uint32_t chromaProfiles[] = {100, 110, 122, 244, 44, 83, 86, 118, 128, 138, 139, 134, 135};

} // namespace

std::optional<FrameNumberChain::Gap> FrameNumberChain::add(const std::vector<NalUnit>& units) {
  for (const auto& unit : units) {
    if (unit.type == NalType::sps && !readSps(unit)) {
      frameNumBits_ = 0;
      return std::nullopt;
    }
  }
  const auto slice = std::find_if(units.begin(), units.end(), [](const NalUnit& unit) {
    return unit.type == NalType::slice || unit.type == NalType::idrSlice;
  });
  return slice == units.end() ? std::nullopt : follow(*slice);
}

bool FrameNumberChain::readSps(const NalUnit& sps) {
  NalBits in(sps.bytes);
  const auto profile = in.bits(8);
  if (!profile || !in.bits(16) || !in.ue()) { // constraint flags and level, SPS id
    return false;
  }
  separateColourPlanes_ = false;
  if (std::find(std::begin(chromaProfiles), std::end(chromaProfiles), *profile) != std::end(chromaProfiles)) {
    const auto chromaFormat = in.ue();
    if (!chromaFormat) {
      return false;
    }
    if (*chromaFormat == 3) {
      separateColourPlanes_ = in.bits(1) == 1u;
    }
    if (!in.ue() || !in.ue() || !in.bits(1)) { // bit depths, transform bypass
      return false;
    }
    if (in.bits(1) != 0u) { // scaling matrices: not followed
      return false;
    }
  }
  const auto log2MaxFrameNumMinus4 = in.ue();
  if (!log2MaxFrameNumMinus4 || *log2MaxFrameNumMinus4 > 12 || !skipPictureOrderCount(in) ||
      !in.ue()) { // max_num_ref_frames
    return false;
  }
  // A stream allowed to skip frame numbers cannot be followed this way.
  if (in.bits(1) != 0u) {
    return false;
  }
  frameNumBits_ = static_cast<int>(*log2MaxFrameNumMinus4) + 4;
  return true;
}

// Signed values are read as unsigned ones: they take the same bits and are only skipped.
bool FrameNumberChain::skipPictureOrderCount(NalBits& in) {
  const auto type = in.ue();
  if (!type) {
    return false;
  }
  if (*type == 0) {
    return in.ue().has_value(); // log2_max_pic_order_cnt_lsb_minus4
  }
  if (*type == 1) {
    // delta_pic_order_always_zero_flag, two offsets, then a cycle of offsets
    if (!in.bits(1) || !in.ue() || !in.ue()) {
      return false;
    }
    const auto cycle = in.ue();
    if (!cycle || *cycle > 255) {
      return false;
    }
    for (std::uint32_t i = 0; i < *cycle; ++i) {
      if (!in.ue()) {
        return false;
      }
    }
  }
  return true;
}

std::optional<FrameNumberChain::Gap> FrameNumberChain::follow(const NalUnit& slice) {
  if (frameNumBits_ == 0) {
    return std::nullopt;
  }
  NalBits in(slice.bytes);
  if (!in.ue() || !in.ue() || !in.ue()) { // first macroblock, slice type, PPS id
    return std::nullopt;
  }
  if (separateColourPlanes_ && !in.bits(2)) {
    return std::nullopt;
  }
  const auto frameNum = in.bits(frameNumBits_);
  if (!frameNum) {
    return std::nullopt;
  }
  const bool reference = (slice.bytes[0] & 0x60) != 0;
  const std::optional<std::uint32_t> previousRef = previousRef_;
  if (reference) {
    previousRef_ = *frameNum;
  }
  if (slice.type == NalType::idrSlice || !previousRef) {
    return std::nullopt;
  }
  const std::uint32_t next = (*previousRef + 1) % (1u << frameNumBits_);
  if (*frameNum == *previousRef || *frameNum == next) {
    return std::nullopt;
  }
  return Gap{*frameNum, *previousRef};
}

} // namespace vemra::checker
