/*
 * Turns a list of colours into a complete stream in steps a test can step into. encodePictures()
 * gives one access unit per colour, configFor() derives the matching config from the parameter
 * sets of a key frame, and TestStream collects the messages. Framing waits until bytes(), so a
 * test can replace, drop or insert messages first and still get correct frame headers.
 */
#pragma once

// Small real streams for the checker's tests: pictures encoded with
// libavcodec's libx264 encoder, framed like the stream command frames them.

#include "core/base64.hpp"
#include "core/framing.hpp"
#include "core/h264_packing.hpp"
#include "core/stream_config.hpp"
#include "core/stream_event.hpp"
#include "stream-checker/annex_b_units.hpp"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vemra::test {

struct EncodedPicture {
  Bytes annexB;
  bool keyFrame = false;
};

// Flat colour in limited-range BT.709 Y'CbCr.
struct Colour {
  std::uint8_t y = 16;
  std::uint8_t u = 128;
  std::uint8_t v = 128;
};

// Encodes one picture of a flat colour per entry, the first one (and every
// index in `keyFrames`) as an IDR picture with its parameter sets in front.
inline std::vector<EncodedPicture> encodePictures(int width, int height, const std::vector<Colour>& colours,
                                                  const std::vector<std::size_t>& keyFrames = {}) {
  // This setting holds for the whole process, so it also quiets libavcodec's messages when the
  // checker decodes damaged pictures there.
  av_log_set_level(AV_LOG_QUIET);
  const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
  if (codec == nullptr) {
    throw std::runtime_error("libavcodec has no libx264 encoder");
  }
  // The deleter frees the context on every way out, including the throws below.
  // avcodec_free_context wants the address of a pointer, hence the lambda.
  std::unique_ptr<AVCodecContext, void (*)(AVCodecContext*)> context(
      avcodec_alloc_context3(codec), [](AVCodecContext* c) { avcodec_free_context(&c); });
  context->width = width;
  context->height = height;
  context->pix_fmt = AV_PIX_FMT_YUV420P;
  context->time_base = {1, 30};
  context->framerate = {30, 1};
  // Long enough that no periodic key frame turns up in these short streams: key frames are the
  // first picture and the forced ones.
  context->gop_size = 1000;
  // Without B-frames packets come out in the order the pictures went in, so picture i belongs to
  // colour i.
  context->max_b_frames = 0;
  context->thread_count = 1;
  // Written into the SPS, where the decoder finds it; the RGB test depends on the matrix being
  // signalled.
  context->colorspace = AVCOL_SPC_BT709;
  context->color_primaries = AVCOL_PRI_BT709;
  context->color_trc = AVCOL_TRC_BT709;
  context->color_range = AVCOL_RANGE_MPEG;
  av_opt_set(context->priv_data, "preset", "ultrafast", 0);
  av_opt_set(context->priv_data, "tune", "zerolatency", 0);
  av_opt_set_int(context->priv_data, "forced-idr", 1, 0);
  if (avcodec_open2(context.get(), codec, nullptr) < 0) {
    throw std::runtime_error("cannot open libx264");
  }

  std::unique_ptr<AVFrame, void (*)(AVFrame*)> frame(av_frame_alloc(), [](AVFrame* f) { av_frame_free(&f); });
  std::unique_ptr<AVPacket, void (*)(AVPacket*)> packet(av_packet_alloc(), [](AVPacket* p) { av_packet_free(&p); });
  // av_frame_get_buffer reads the format and the size to lay out the planes, so they are set
  // first.
  frame->format = AV_PIX_FMT_YUV420P;
  frame->width = width;
  frame->height = height;
  if (av_frame_get_buffer(frame.get(), 0) < 0) {
    throw std::runtime_error("cannot allocate a picture");
  }

  std::vector<EncodedPicture> pictures;
  const auto receive = [&] {
    // Takes out whatever packets are ready and stops when the encoder wants more input or has
    // ended.
    while (avcodec_receive_packet(context.get(), packet.get()) == 0) {
      pictures.push_back({Bytes(packet->data, packet->data + packet->size), (packet->flags & AV_PKT_FLAG_KEY) != 0});
      av_packet_unref(packet.get());
    }
  };
  for (std::size_t i = 0; i < colours.size(); ++i) {
    // The encoder may still hold a reference to the last picture's buffer; this gives the frame
    // its own copy before it is overwritten.
    if (av_frame_make_writable(frame.get()) < 0) {
      throw std::runtime_error("cannot write a picture");
    }
    const std::uint8_t values[3] = {colours[i].y, colours[i].u, colours[i].v};
    for (int plane = 0; plane < 3; ++plane) {
      // In 4:2:0 the two chroma planes have half the rows of the luma plane.
      const int rows = plane == 0 ? height : height / 2;
      for (int row = 0; row < rows; ++row) {
        // Fills the full stride, padding included, so the width of a plane need not be worked out.
        std::fill_n(frame->data[plane] + row * frame->linesize[plane], frame->linesize[plane], values[plane]);
      }
    }
    // Counted in time_base units of 1/30 s and rising by one per picture.
    frame->pts = static_cast<std::int64_t>(i);
    const bool forced = std::find(keyFrames.begin(), keyFrames.end(), i) != keyFrames.end();
    frame->pict_type = forced ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
    if (avcodec_send_frame(context.get(), frame.get()) < 0) {
      throw std::runtime_error("cannot encode a picture");
    }
    receive();
  }
  // A null frame tells the encoder that the input has ended, and the second receive() collects
  // what it still held.
  avcodec_send_frame(context.get(), nullptr);
  receive();
  return pictures;
}

// Grey levels that differ from picture to picture.
inline std::vector<Colour> greys(std::size_t count) {
  std::vector<Colour> colours;
  for (std::size_t i = 0; i < count; ++i) {
    // Four pictures get 40, 70, 100 and 130. Eight is the limit: a ninth would be 280 and wrap to
    // 24.
    colours.push_back({static_cast<std::uint8_t>(40 + 30 * i), 128, 128});
  }
  return colours;
}

// Gives the first unit of the type without its start code. The caller must keep annexB alive while
// it uses the span.
inline std::span<const std::uint8_t> nalOfType(const Bytes& annexB, std::uint8_t type) {
  const auto units = checker::splitAnnexB(annexB).value();
  for (const auto& unit : units) {
    if (unit.type == type) {
      return unit.bytes;
    }
  }
  throw std::runtime_error("the access unit has no NAL unit of type " + std::to_string(type));
}

// The config the stream command sends in front of this key frame.
inline StreamConfig configFor(const EncodedPicture& keyFrame, int width, int height,
                              std::string orientation = "portrait") {
  // Throws if the picture carries no SPS or PPS, so this needs a key frame.
  const auto sps = nalOfType(keyFrame.annexB, checker::NalType::sps);
  const auto pps = nalOfType(keyFrame.annexB, checker::NalType::pps);
  // The point size is half the pixel size: 96x64 pixels become 48x32 points.
  return StreamConfig{H264Packing::codecString(sps).value(),
                      Base64::encode(H264Packing::avcC(sps, pps).value()),
                      width,
                      height,
                      width / 2.0,
                      height / 2.0,
                      std::move(orientation)};
}

// The access unit without its NAL units of one type.
inline Bytes withoutNalType(const Bytes& annexB, std::uint8_t type) {
  Bytes result;
  const auto units = checker::splitAnnexB(annexB).value();
  for (const auto& unit : units) {
    if (unit.type != type) {
      // Start codes are not part of unit.bytes, so a four-byte one is written in front of each
      // unit that stays.
      result.insert(result.end(), {0, 0, 0, 1});
      result.insert(result.end(), unit.bytes.begin(), unit.bytes.end());
    }
  }
  return result;
}

struct TestMessage {
  std::uint8_t type = 0;
  Bytes payload;
};

// A stream held as its messages, so a test can break one before framing.
struct TestStream {
  // The position in this list is the frame index that the checker reports.
  std::vector<TestMessage> messages;

  // Accepts any type and payload unchecked, which lets tests add faulty messages. Returning the
  // stream allows chaining.
  TestStream& raw(std::uint8_t type, Bytes payload) {
    messages.push_back({type, std::move(payload)});
    return *this;
  }
  TestStream& text(StreamMessageType type, std::string_view json) {
    return raw(rawValue(type), Bytes(json.begin(), json.end()));
  }
  TestStream& event(const StreamEvent& event) { return raw(rawValue(StreamMessageType::event), event.json()); }
  TestStream& config(const StreamConfig& config) { return raw(rawValue(StreamMessageType::config), config.json()); }
  TestStream& video(std::uint64_t timestampMicros, const EncodedPicture& picture) {
    return raw(rawValue(StreamMessageType::h264),
               Framing::h264Payload(timestampMicros, picture.keyFrame, picture.annexB));
  }
  // Several pictures 1/30 s apart from `startMicros`.
  TestStream& videos(std::uint64_t startMicros, const std::vector<EncodedPicture>& pictures) {
    for (std::size_t i = 0; i < pictures.size(); ++i) {
      video(startMicros + i * 33'333, pictures[i]);
    }
    return *this;
  }

  Bytes bytes() const {
    Bytes stream;
    for (const auto& message : messages) {
      // The type is the first byte of the header, so the message can be framed under a named type
      // and that byte replaced, with the rest of the header left as it is.
      Bytes frame = Framing::frame(StreamMessageType::config, message.payload);
      frame[0] = message.type; // any type byte, named or not
      stream.insert(stream.end(), frame.begin(), frame.end());
    }
    return stream;
  }
};

// booted, config, the pictures (the first a key frame), ended.
inline TestStream validStream(const std::vector<EncodedPicture>& pictures, int width, int height) {
  // Needs at least one picture, since front() on an empty list is undefined. With n pictures, they
  // are messages 2 to n + 1 and the ended event is n + 2.
  TestStream stream;
  stream.event(StreamEvent::state("booted"))
      .config(configFor(pictures.front(), width, height))
      .videos(0, pictures)
      .event(StreamEvent::ended("Input closed."));
  return stream;
}

} // namespace vemra::test
