#pragma once

// What a `stream` run wrote, read back the way a parent application reads it:
// its frames, its events and its decoded pictures. For programs that link the
// stream checker.

#include "core/framing.hpp"
#include "core/stream_event.hpp"
#include "stream-checker/rgb_image.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vemra::test {

struct StreamMessage {
  std::uint8_t type = 0;
  std::string payload;

  bool is(StreamMessageType t) const { return type == rawValue(t); }
  bool isVideo() const { return is(StreamMessageType::h264); }
  bool isKeyFrame() const { return isVideo() && payload.size() > 8 && payload[8] == 1; }
};

// The whole frames at the start of the output.
std::vector<StreamMessage> messagesOf(const std::string& output);
std::size_t videoMessages(const std::string& output);
std::size_t keyFrames(const std::string& output);
// The video messages after the last config message.
std::size_t videoAfterLastConfig(const std::string& output);

// An event's JSON text, as its message carries it.
std::string eventText(const StreamEvent& event);
// The whole framed message of the `ended` event.
std::string framedEnded(const std::string& reason);

// The decoded pictures of a whole stream that have the given size, as RGB.
std::vector<checker::RgbImage> picturesOf(const std::string& output, int width, int height);

// The device draws a red bar along its interface's top edge: in an upright
// picture it lies along the top rows and touches no other edge. Empty when
// the picture is upright, else what is wrong.
std::string uprightProblem(const checker::RgbImage& image);

} // namespace vemra::test
