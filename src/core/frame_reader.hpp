#pragma once

#include "core/bytes.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace vemra {

// One frame as it came off the stream, before its type byte is judged.
struct RawFrame {
  std::size_t index = 0;    // position among the stream's frames, from 0
  std::uint64_t offset = 0; // byte offset of the frame's header in the stream
  std::uint8_t type = 0;
  Bytes payload;
};

// Cuts a byte stream that arrives in pieces of any size into frames. A
// header that announces more than Framing::longestPayload bytes is refused
// at once: the stream ends there, and nothing after it is kept.
class FrameReader {
public:
  void append(std::span<const std::uint8_t> bytes);

  // The next complete frame, or absent until more bytes arrive, and for
  // good once a frame was refused.
  std::optional<RawFrame> next();

  // Why the stream was cut off at a frame too long to take, once it was.
  const std::optional<std::string>& refusal() const { return refusal_; }

  // At the end of the stream: what is wrong with the bytes left over (a cut
  // header or payload), or absent when the stream ended on a frame boundary.
  std::optional<std::string> leftoverProblem() const;

  std::size_t framesRead() const { return framesRead_; }
  std::uint64_t bytesRead() const { return consumed_ + (buffer_.size() - position_); }
  // Offset of the first byte not yet handed out as part of a frame.
  std::uint64_t offset() const { return consumed_; }

private:
  std::size_t available() const { return buffer_.size() - position_; }
  std::uint32_t announcedLength() const;
  void compact();

  Bytes buffer_;
  std::size_t position_ = 0;
  std::uint64_t consumed_ = 0;
  std::size_t framesRead_ = 0;
  std::optional<std::string> refusal_;
};

} // namespace vemra
