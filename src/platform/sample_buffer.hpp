#pragma once

#include "platform/video_status.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace vemra::platform {

// The encoded bytes of one sample: NAL units, each behind a big-endian length.
class BlockBuffer {
public:
  virtual ~BlockBuffer() = default;
  virtual std::size_t dataLength() const = 0;
  // Copies `length` bytes from `offset` to `destination`; non-zero status when out of range.
  virtual VideoStatus copyDataBytes(std::size_t offset, std::size_t length, std::uint8_t* destination) const = 0;
};

// How the samples of a stream are to be read: its H.264 parameter sets.
class FormatDescription {
public:
  virtual ~FormatDescription() = default;
  // The number of parameter sets and the width of the NAL length prefixes in
  // bytes; a non-zero status, leaving both untouched, when they are unknown.
  virtual VideoStatus h264ParameterSetCount(std::size_t& count, int& nalUnitHeaderLength) const = 0;
  // Parameter set `index` (SPS first, then PPS, then any others) as a whole NAL
  // unit; a non-zero status or null data when there is no such set.
  virtual Created<std::span<const std::uint8_t>> h264ParameterSet(std::size_t index) const = 0;
};

// One encoded frame as the compression session hands it out.
class SampleBuffer {
public:
  virtual ~SampleBuffer() = default;
  // Null when the sample has no data.
  virtual const BlockBuffer* dataBuffer() const = 0;
  // Null when the sample has no format description.
  virtual const FormatDescription* formatDescription() const = 0;
  // The NotSync attachment of the sample's first attachment dictionary: true
  // for a frame that depends on others; absent when not there as a boolean.
  virtual std::optional<bool> notSync() const = 0;
};

} // namespace vemra::platform
