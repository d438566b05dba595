/*
 * Builds stream frames by hand, as RawFrame values with a type and a payload. The config frame
 * announces the picture, and each video frame wraps one Annex B access unit in an h264 payload.
 * Only key frames carry parameter sets, so a recording made from these needs one before its track
 * can be described.
 */
#include "support/recording_frames.hpp"

#include "core/framing.hpp"
#include "core/stream_config.hpp"

namespace vemra::test {
namespace {

// A 590x1280 High-profile SPS and its PPS, as the helper's encoder wrote
// them: the muxer reads the track's description from them.
const Bytes parameterSets{0,    0,    0,    1,    0x67, 0x64, 0x00, 0x1f, 0xac, 0xb4, 0x04, 0xa0, 0x50, 0xf5,
                          0xcd, 0x40, 0x43, 0x41, 0x90, 0x00, 0x00, 0x03, 0x00, 0x10, 0x00, 0x00, 0x03, 0x03,
                          0xc8, 0xf1, 0x83, 0x2a, 0,    0,    0,    1,    0x68, 0xee, 0x3c, 0xb0};

} // namespace

RawFrame recordingConfigFrame() {
  const StreamConfig config{.codec = "avc1.64001f",
                            .description = "",
                            .width = 590,
                            .height = 1280,
                            .pointWidth = 390,
                            .pointHeight = 844,
                            .orientation = "portrait"};
  return {.type = rawValue(StreamMessageType::config), .payload = config.json()};
}

RawFrame recordingVideoFrame(double seconds, bool keyFrame, std::size_t size) {
  Bytes annexB = keyFrame ? parameterSets : Bytes{};
  annexB.insert(annexB.end(), {0, 0, 0, 1, static_cast<std::uint8_t>(keyFrame ? 0x65 : 0x41)});
  // The size counts the filler alone: a key frame of size 100 has 40 bytes of parameter sets, 5 of
  // start code and slice header byte, then the filler, 145 in all.
  annexB.resize(annexB.size() + size, 0xab);
  return {.type = rawValue(StreamMessageType::h264),
          .payload = Framing::h264Payload(static_cast<std::uint64_t>(seconds * 1e6), keyFrame, annexB)};
}

} // namespace vemra::test
