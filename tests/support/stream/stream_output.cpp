/*
 * Turns the raw bytes of a stream run into things a test can compare. The message counters all go
 * through messagesOf(), which cuts the output into frames anew on each call, so they can be polled
 * on output that is still growing. Pictures take another path: the stream checker decodes them and
 * hands them to a callback.
 */
#include "support/stream/stream_output.hpp"

#include "core/frame_reader.hpp"
#include "stream-checker/stream_checker.hpp"
#include "support/upright_marker.hpp"

#include <algorithm>
#include <span>

namespace vemra::test {
namespace {

const std::uint8_t* bytesOf(const std::string& text) { return reinterpret_cast<const std::uint8_t*>(text.data()); }

} // namespace

std::vector<StreamMessage> messagesOf(const std::string& output) {
  FrameReader reader;
  reader.append(std::span(bytesOf(output), output.size()));
  std::vector<StreamMessage> messages;
  // Ends when no further whole frame can be read, so a frame that has only partly arrived is not
  // counted yet.
  while (auto frame = reader.next()) {
    messages.push_back({frame->type, std::string(frame->payload.begin(), frame->payload.end())});
  }
  return messages;
}

std::size_t videoMessages(const std::string& output) {
  const auto messages = messagesOf(output);
  return static_cast<std::size_t>(
      std::count_if(messages.begin(), messages.end(), [](const StreamMessage& m) { return m.isVideo(); }));
}

std::size_t keyFrames(const std::string& output) {
  const auto messages = messagesOf(output);
  return static_cast<std::size_t>(
      std::count_if(messages.begin(), messages.end(), [](const StreamMessage& m) { return m.isKeyFrame(); }));
}

std::size_t videoAfterLastConfig(const std::string& output) {
  std::size_t n = 0;
  for (const StreamMessage& m : messagesOf(output)) {
    // Each config message starts the count again: config, video, video, config, video gives 1.
    // Without a config message all video messages count.
    if (m.is(StreamMessageType::config)) n = 0;
    n += m.isVideo() ? 1 : 0;
  }
  return n;
}

std::string eventText(const StreamEvent& event) {
  const Bytes json = event.json();
  return std::string(json.begin(), json.end());
}

std::string framedEnded(const std::string& reason) {
  const Bytes frame = Framing::frame(StreamMessageType::event, StreamEvent::ended(reason).json());
  return std::string(frame.begin(), frame.end());
}

std::vector<checker::RgbImage> picturesOf(const std::string& output, int width, int height) {
  std::vector<checker::RgbImage> pictures;
  checker::StreamChecker checker;
  // The callback is in place before the first byte goes in. It compares each picture's own size,
  // so a stream that changes size midway yields only the pictures of the wanted size.
  checker.onPicture([&](const checker::DecodedPicture& p) {
    if (p.width() == width && p.height() == height) pictures.push_back(checker::RgbImage::fromFrame(*p.frame));
  });
  checker.consume(std::span(bytesOf(output), output.size()));
  checker.finish();
  return pictures;
}

std::string uprightProblem(const checker::RgbImage& image) {
  // The view points into the image's pixels without copying them, which is enough as it is used
  // only during this call.
  return uprightProblem(RgbView{image.width, image.height, image.pixels.data()});
}

} // namespace vemra::test
