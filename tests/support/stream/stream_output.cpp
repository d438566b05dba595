#include "support/stream/stream_output.hpp"

#include "stream-checker/frame_reader.hpp"
#include "stream-checker/stream_checker.hpp"

#include <algorithm>
#include <span>

namespace vemra::test {
namespace {

const std::uint8_t* bytesOf(const std::string& text) { return reinterpret_cast<const std::uint8_t*>(text.data()); }

bool isRed(const checker::RgbImage& image, int x, int y) {
  const std::uint8_t* p = image.pixel(x, y);
  return p[0] > 170 && p[1] < 90 && p[2] < 90;
}

} // namespace

std::vector<StreamMessage> messagesOf(const std::string& output) {
  checker::FrameReader reader;
  reader.append(std::span(bytesOf(output), output.size()));
  std::vector<StreamMessage> messages;
  while (auto frame = reader.next()) {
    messages.push_back({frame->type, std::string(frame->payload.begin(), frame->payload.end())});
  }
  return messages;
}

std::size_t videoMessages(const std::string& output) {
  const auto messages = messagesOf(output);
  return static_cast<std::size_t>(std::count_if(messages.begin(), messages.end(), [](const StreamMessage& m) {
    return m.isVideo();
  }));
}

std::size_t keyFrames(const std::string& output) {
  const auto messages = messagesOf(output);
  return static_cast<std::size_t>(std::count_if(messages.begin(), messages.end(), [](const StreamMessage& m) {
    return m.isKeyFrame();
  }));
}

std::size_t videoAfterLastConfig(const std::string& output) {
  std::size_t n = 0;
  for (const StreamMessage& m : messagesOf(output)) {
    if (m.is(StreamMessageType::config)) n = 0;
    n += m.isVideo() ? 1 : 0;
  }
  return n;
}

std::string eventText(const StreamEvent& event) {
  const Bytes json = event.json();
  return std::string(json.begin(), json.end());
}

std::vector<checker::RgbImage> picturesOf(const std::string& output, int width, int height) {
  std::vector<checker::RgbImage> pictures;
  checker::StreamChecker checker;
  checker.onPicture([&](const checker::DecodedPicture& p) {
    if (p.width() == width && p.height() == height) pictures.push_back(checker::RgbImage::fromFrame(*p.frame));
  });
  checker.consume(std::span(bytesOf(output), output.size()));
  checker.finish();
  return pictures;
}

std::string uprightProblem(const checker::RgbImage& image) {
  const int w = image.width, h = image.height, inset = std::max(1, std::min(w, h) / 100);
  for (int i = 0; i < 10; ++i) {
    const int x = w / 20 + i * w / 10, y = h / 20 + i * h / 10;
    if (!isRed(image, x, inset)) return "no marker at the top, x " + std::to_string(x);
    if (isRed(image, x, h - 1 - inset)) return "marker at the bottom, x " + std::to_string(x);
    if (isRed(image, inset, y)) return "marker at the left, y " + std::to_string(y);
    if (isRed(image, w - 1 - inset, y)) return "marker at the right, y " + std::to_string(y);
  }
  return "";
}

} // namespace vemra::test
