/*
 * Holds what an encoder puts out in memory that readers can keep. The parameter sets sit in one
 * format description, and each sample owns its frame bytes and a shared reference to that
 * description, so the sets outlive the encoder while a sample remains. A reader asks the sample
 * for its data buffer and copies ranges out of it.
 */
#pragma once

#include "core/bytes.hpp"
#include "platform/sample_buffer.hpp"

#include <cstring>
#include <memory>
#include <optional>
#include <vector>

namespace vemra::platform::video {

// The parameter sets of one encoder's stream, shared by all its samples.
class H264FormatDescription final : public FormatDescription {
public:
  H264FormatDescription(std::vector<Bytes> parameterSets, int nalUnitHeaderLength)
      : parameterSets_(std::move(parameterSets)), nalUnitHeaderLength_(nalUnitHeaderLength) {}

  VideoStatus h264ParameterSetCount(std::size_t& count, int& nalUnitHeaderLength) const override {
    count = parameterSets_.size();
    nalUnitHeaderLength = nalUnitHeaderLength_;
    return videoStatus::ok;
  }
  Created<std::span<const std::uint8_t>> h264ParameterSet(std::size_t index) const override {
    // The span returned below points into this object's own storage, so it is good only while the
    // description lives.
    if (index >= parameterSets_.size()) return {videoStatus::parameterError, {}};
    return {videoStatus::ok, parameterSets_[index]};
  }

private:
  std::vector<Bytes> parameterSets_;
  int nalUnitHeaderLength_;
};

// One encoded frame: its length-prefixed NAL units, its stream's format and,
// for a frame that needs earlier ones to decode, NotSync.
class EncodedSample final : public SampleBuffer, private BlockBuffer {
public:
  EncodedSample(Bytes data, std::shared_ptr<const H264FormatDescription> format, bool keyFrame)
      : data_(std::move(data)), format_(std::move(format)), keyFrame_(keyFrame) {}

  // The sample is its own block buffer, so this pointer lasts no longer than the sample.
  const BlockBuffer* dataBuffer() const override { return this; }
  const FormatDescription* formatDescription() const override { return format_.get(); }
  // A key frame answers with no value, not with false.
  std::optional<bool> notSync() const override { return keyFrame_ ? std::nullopt : std::optional(true); }

private:
  std::size_t dataLength() const override { return data_.size(); }
  VideoStatus copyDataBytes(std::size_t offset, std::size_t length, std::uint8_t* destination) const override {
    // Testing the offset first keeps the subtraction from wrapping. With 10 bytes held, offset 8
    // and length 3 fail because 3 is more than the 2 left.
    if (offset > data_.size() || length > data_.size() - offset) return videoStatus::parameterError;
    if (length > 0) std::memcpy(destination, data_.data() + offset, length);
    return videoStatus::ok;
  }

  Bytes data_;
  std::shared_ptr<const H264FormatDescription> format_;
  bool keyFrame_;
};

} // namespace vemra::platform::video
