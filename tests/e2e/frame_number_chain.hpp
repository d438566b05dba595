#pragma once

// Whether every picture of a written H.264 stream has the reference picture
// it was predicted from in front of it. A decoder quietly conceals a lost
// reference, so the check reads frame_num from the slice headers instead:
// after a reference picture the next picture's frame_num is one higher
// (modulo MaxFrameNum), and only an IDR picture may start afresh.

#include "stream-inspector/annex_b_units.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <span>
#include <vector>

namespace vemra::test {

// Reads the bits of one NAL unit's payload, its emulation-prevention bytes
// taken out. Reading past the end yields absent.
class NalBits {
public:
  explicit NalBits(std::span<const std::uint8_t> nal) {
    for (std::size_t i = 1; i < nal.size(); ++i) { // the header byte is not payload
      if (i >= 3 && nal[i] == 3 && nal[i - 1] == 0 && nal[i - 2] == 0) continue;
      bytes_.push_back(nal[i]);
    }
  }

  std::optional<std::uint32_t> bits(int count) {
    std::uint32_t value = 0;
    for (int i = 0; i < count; ++i) {
      if (position_ >= bytes_.size() * 8) return std::nullopt;
      value = (value << 1) | ((bytes_[position_ / 8] >> (7 - position_ % 8)) & 1u);
      ++position_;
    }
    return value;
  }

  // Unsigned Exp-Golomb.
  std::optional<std::uint32_t> ue() {
    int zeros = 0;
    for (auto bit = bits(1); bit != std::optional<std::uint32_t>(1); bit = bits(1)) {
      if (!bit || ++zeros > 31) return std::nullopt;
    }
    const auto rest = bits(zeros);
    if (!rest) return std::nullopt;
    return ((1u << zeros) - 1) + *rest;
  }

private:
  std::vector<std::uint8_t> bytes_;
  std::size_t position_ = 0;
};

class FrameNumberChain {
public:
  enum class Link { idr, follows, gap, unreadable };

  // The next access unit (Annex B) in stream order, and how it links to the
  // picture before it.
  Link add(std::span<const std::uint8_t> accessUnit) {
    const auto units = inspector::splitAnnexB(accessUnit);
    if (!units) return Link::unreadable;
    for (const auto& unit : *units) {
      if (unit.type == inspector::NalType::sps && !readSps(unit.bytes)) return Link::unreadable;
    }
    for (const auto& unit : *units) {
      if (unit.type == 1 || unit.type == inspector::NalType::idrSlice) return link(unit);
    }
    return Link::unreadable;
  }

private:
  struct Picture {
    std::uint32_t frameNum = 0;
    bool reference = false;
  };

  bool readSps(std::span<const std::uint8_t> nal) {
    NalBits in(nal);
    const auto profile = in.bits(8);
    if (!profile || !in.bits(16) || !in.ue()) return false; // constraints, level, id
    static constexpr std::uint32_t chromaProfiles[] = {100, 110, 122, 244, 44, 83, 86, 118, 128, 138, 139, 134, 135};
    separatePlanes_ = false;
    if (std::find(std::begin(chromaProfiles), std::end(chromaProfiles), *profile) != std::end(chromaProfiles)) {
      const auto chroma = in.ue();
      if (!chroma) return false;
      if (*chroma == 3) separatePlanes_ = in.bits(1) == std::optional<std::uint32_t>(1);
      if (!in.ue() || !in.ue() || !in.bits(1)) return false; // bit depths, transform bypass
      // Our encoder sends no scaling matrices; one that did would read as unreadable.
      if (in.bits(1) != std::optional<std::uint32_t>(0)) return false;
    }
    const auto log2MaxFrameNumMinus4 = in.ue();
    if (!log2MaxFrameNumMinus4 || *log2MaxFrameNumMinus4 > 12) return false;
    frameNumBits_ = static_cast<int>(*log2MaxFrameNumMinus4) + 4;
    return true;
  }

  Link link(const inspector::NalUnit& slice) {
    if (frameNumBits_ == 0) return Link::unreadable; // no SPS seen yet
    NalBits in(slice.bytes);
    if (!in.ue() || !in.ue() || !in.ue()) return Link::unreadable; // first macroblock, slice type, PPS id
    if (separatePlanes_ && !in.bits(2)) return Link::unreadable;
    const auto frameNum = in.bits(frameNumBits_);
    if (!frameNum) return Link::unreadable;
    const Picture picture{*frameNum, (slice.bytes[0] & 0x60) != 0};
    const std::optional<Picture> previous = previous_;
    previous_ = picture;
    if (slice.type == inspector::NalType::idrSlice) return Link::idr;
    if (!previous) return Link::gap;
    const std::uint32_t expected = previous->reference ? (previous->frameNum + 1) % (1u << frameNumBits_)
                                                       : previous->frameNum;
    return picture.frameNum == expected ? Link::follows : Link::gap;
  }

  int frameNumBits_ = 0;
  bool separatePlanes_ = false;
  std::optional<Picture> previous_;
};

} // namespace vemra::test
