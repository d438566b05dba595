/*
 * Collects stream bytes in one buffer and copies whole frames out of it by moving a read position.
 * Bytes already read stay until the next append(), so several frames from one piece cost a single
 * erase. After each append(), next() is to be called until it returns absent.
 */
#include "core/frame_reader.hpp"

#include "core/framing.hpp"

namespace vemra {

void FrameReader::append(std::span<const std::uint8_t> bytes) {
  if (refusal_) return;
  compact();
  buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
}

std::optional<RawFrame> FrameReader::next() {
  if (available() < Framing::headerSize) {
    return std::nullopt;
  }
  const std::uint32_t length = announcedLength();
  if (length > Framing::longestPayload) {
    refusal_ = "frame " + std::to_string(framesRead_) + " announces " + std::to_string(length) +
               " payload bytes, more than the " + std::to_string(Framing::longestPayload) + " a frame may hold";
    // With the buffer empty and append() now ignoring input, leftoverProblem() reports nothing
    // either, so only refusal() tells of the cut.
    buffer_.clear();
    position_ = 0;
    return std::nullopt;
  }
  // Cannot wrap, as a whole header is present. A 3-byte payload waits for 8 bytes, with position_
  // unmoved.
  if (available() - Framing::headerSize < length) {
    return std::nullopt;
  }
  const auto payloadStart = buffer_.begin() + static_cast<std::ptrdiff_t>(position_ + Framing::headerSize);
  RawFrame frame{framesRead_, consumed_, buffer_[position_], Bytes(payloadStart, payloadStart + length)};
  position_ += Framing::headerSize + length;
  consumed_ += Framing::headerSize + length;
  ++framesRead_;
  return frame;
}

std::optional<std::string> FrameReader::leftoverProblem() const {
  if (available() == 0) {
    return std::nullopt;
  }
  if (available() < Framing::headerSize) {
    return "truncated frame: the stream ends " + std::to_string(available()) + " bytes into a 5-byte frame header";
  }
  return "truncated frame: the header announces " + std::to_string(announcedLength()) + " payload bytes but only " +
         std::to_string(available() - Framing::headerSize) + " follow";
}

// Needs a whole header at position_. Skips the type byte, so 02 00 00 01 00 gives 256.
std::uint32_t FrameReader::announcedLength() const {
  return static_cast<std::uint32_t>(
      Framing::readBigEndian(std::span(buffer_).subspan(position_ + 1, Framing::headerSize - 1)));
}

// Drops the bytes already handed out, so the buffer holds at most one
// unfinished frame plus the latest piece.
void FrameReader::compact() {
  buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(position_));
  position_ = 0;
}

} // namespace vemra
