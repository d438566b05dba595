/*
 * Wraps libavcodec's send and receive calls so that one access unit goes in and its pictures and
 * errors come out together. The constructor sets up one context and one packet, which all later
 * calls reuse. decode copies the bytes into the packet and stamps it with the caller's tag, send
 * passes it on, and receive empties the decoder into the Output. finish goes the same way with a
 * null packet, and belongs after the last decode. Failures while decoding are returned as entries
 * in the Output, not thrown.
 */
#include "stream-checker/h264_decoder.hpp"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/error.h>
}

#include <stdexcept>

namespace vemra::checker {
namespace {

std::string errorText(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

std::shared_ptr<AVFrame> ownedFrame() {
  AVFrame* frame = av_frame_alloc();
  if (frame == nullptr) {
    throw std::bad_alloc();
  }
  // av_frame_free wants the address of a pointer, so the deleter passes that of its own copy.
  return {frame, [](AVFrame* owned) { av_frame_free(&owned); }};
}

// Concealed or partly decoded pictures count as errors: the decoder hides
// damage that a viewer would see.
std::string damageOf(const AVFrame& frame) {
  // Tested first because it is the more specific finding; the general test below would match it as
  // well.
  if (frame.decode_error_flags & FF_DECODE_ERROR_MISSING_REFERENCE) {
    return "a reference picture is missing";
  }
  if (frame.decode_error_flags != 0 || (frame.flags & AV_FRAME_FLAG_CORRUPT) != 0) {
    return "the picture is damaged";
  }
  return {};
}

} // namespace

H264Decoder::H264Decoder() {
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
  if (codec == nullptr) {
    throw std::runtime_error("libavcodec has no H.264 decoder");
  }
  context_ = avcodec_alloc_context3(codec);
  packet_ = av_packet_alloc();
  if (context_ == nullptr || packet_ == nullptr) {
    // The destructor does not run when a constructor throws, so both are released here. The free
    // functions accept null.
    av_packet_free(&packet_);
    avcodec_free_context(&context_);
    throw std::bad_alloc();
  }
  context_->flags |= AV_CODEC_FLAG_LOW_DELAY;
  // Frame threading would hold pictures back by several access units.
  context_->thread_count = 1;
  // Report damage instead of concealing it.
  context_->err_recognition |= AV_EF_EXPLODE;
  if (const int status = avcodec_open2(context_, codec, nullptr); status < 0) {
    av_packet_free(&packet_);
    avcodec_free_context(&context_);
    throw std::runtime_error("cannot open the H.264 decoder: " + errorText(status));
  }
}

H264Decoder::~H264Decoder() {
  av_packet_free(&packet_);
  avcodec_free_context(&context_);
}

H264Decoder::Output H264Decoder::decode(std::span<const std::uint8_t> accessUnit, std::int64_t tag) {
  Output output;
  if (accessUnit.empty()) {
    // An empty packet would mean end of stream to libavcodec.
    output.errors.push_back({tag, "the access unit is empty"});
    return output;
  }
  // The packet still refers to the previous buffer, which av_new_packet would overwrite and leak.
  av_packet_unref(packet_);
  if (const int status = av_new_packet(packet_, static_cast<int>(accessUnit.size())); status < 0) {
    output.errors.push_back({tag, "cannot hold the access unit: " + errorText(status)});
    return output;
  }
  // A copy is needed because the decoder may read past the end of its input; av_new_packet adds
  // the zeroed padding for that.
  std::copy(accessUnit.begin(), accessUnit.end(), packet_->data);
  // The timestamp serves as the tag: libavcodec hands it back as the frame's pts.
  packet_->pts = tag;
  packet_->dts = tag;
  send(packet_, tag, output);
  return output;
}

H264Decoder::Output H264Decoder::finish() {
  Output output;
  // A null packet starts draining. No access unit belongs to it, so errors without a picture get
  // the tag -1.
  send(nullptr, -1, output);
  return output;
}

void H264Decoder::send(const AVPacket* packet, std::int64_t tag, Output& output) {
  int status = avcodec_send_packet(context_, packet);
  if (status == AVERROR(EAGAIN)) {
    // Only after the decoder's output is taken can it accept more.
    receive(tag, output);
    status = avcodec_send_packet(context_, packet);
  }
  if (status < 0 && status != AVERROR_EOF) {
    output.errors.push_back({tag, errorText(status)});
  }
  receive(tag, output);
}

// Errors not tied to a picture are charged to the access unit last sent.
void H264Decoder::receive(std::int64_t lastTag, Output& output) {
  for (;;) {
    // A new frame every round, since the previous one has been moved into the output.
    auto frame = ownedFrame();
    const int status = avcodec_receive_frame(context_, frame.get());
    if (status == AVERROR(EAGAIN) || status == AVERROR_EOF) {
      return;
    }
    if (status < 0) {
      output.errors.push_back({lastTag, errorText(status)});
      return;
    }
    const std::int64_t tag = frame->pts;
    // A damaged picture yields an error and is still delivered below.
    if (auto damage = damageOf(*frame); !damage.empty()) {
      output.errors.push_back({tag, std::move(damage)});
    }
    output.pictures.push_back({tag, std::move(frame)});
  }
}

} // namespace vemra::checker
