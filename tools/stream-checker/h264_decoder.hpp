#pragma once

extern "C" {
#include <libavutil/frame.h>
}

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

struct AVCodecContext;
struct AVPacket;

namespace vemra::checker {

// Low-delay H.264 decoding of Annex B access units: every access unit comes
// out as its picture before the next one goes in.
class H264Decoder {
public:
  // Each access unit carries a tag that comes back with its picture or error.
  struct Picture {
    std::int64_t tag = 0;
    std::shared_ptr<const AVFrame> frame;
  };
  struct Error {
    std::int64_t tag = 0;
    std::string text;
  };
  struct Output {
    std::vector<Picture> pictures;
    std::vector<Error> errors;
  };

  // Throws std::runtime_error when libavcodec has no H.264 decoder.
  H264Decoder();
  ~H264Decoder();
  H264Decoder(const H264Decoder&) = delete;
  H264Decoder& operator=(const H264Decoder&) = delete;

  Output decode(std::span<const std::uint8_t> accessUnit, std::int64_t tag);
  // Drains what the decoder still holds at the end of the stream.
  Output finish();

private:
  void send(const AVPacket* packet, std::int64_t tag, Output& output);
  void receive(std::int64_t lastTag, Output& output);

  AVCodecContext* context_ = nullptr;
  AVPacket* packet_ = nullptr;
};

} // namespace vemra::checker
