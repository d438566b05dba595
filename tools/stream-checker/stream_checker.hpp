#pragma once

#include "core/frame_reader.hpp"
#include "core/stream_config.hpp"
#include "core/stream_event.hpp"
#include "stream-checker/decoded_picture.hpp"
#include "stream-checker/frame_number_chain.hpp"
#include "stream-checker/h264_decoder.hpp"
#include "stream-checker/stream_report.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>

namespace vemra::checker {

using Clock = std::chrono::steady_clock;

// One complete frame as it arrived, before its checks and decoding.
struct MessageInfo {
  std::size_t frameIndex = 0;
  std::uint64_t offset = 0;
  std::uint8_t type = 0;
  std::size_t payloadSize = 0;
  std::optional<std::uint64_t> timestampMicros; // h264 messages with a whole header
  bool keyFrame = false;
  Clock::time_point arrival; // when the piece that completed the frame arrived
};

// Checks and decodes a framed stream as it arrives, in pieces of any size.
class StreamChecker {
public:
  using MessageHandler = std::function<void(const MessageInfo&)>;
  using PictureHandler = std::function<void(const DecodedPicture&)>;

  // Throws std::runtime_error when the H.264 decoder cannot start.
  StreamChecker();

  // Called on the consuming thread for every frame, and for every picture as
  // soon as it is decoded.
  void onMessage(MessageHandler handler) { messageHandler_ = std::move(handler); }
  void onPicture(PictureHandler handler) { pictureHandler_ = std::move(handler); }

  void consume(std::span<const std::uint8_t> bytes, Clock::time_point arrival = Clock::now());
  // Ends the stream: reports a cut final frame, drains the decoder and runs
  // the checks that need the whole stream. Call once.
  const StreamReport& finish();

  const StreamReport& report() const { return report_; }

  // The report of a whole stream held in memory.
  static StreamReport check(std::span<const std::uint8_t> stream);

private:
  // An h264 message whose picture has not come out of the decoder yet.
  struct Unit {
    std::size_t frameIndex = 0;
    std::uint64_t offset = 0;
    std::uint64_t timestampMicros = 0;
    std::optional<StreamConfig> config; // in force when the message arrived
    bool failed = false;
  };
  struct VideoHeader {
    std::uint64_t timestampMicros = 0;
    std::uint8_t keyFrameByte = 0;
  };

  void handle(const RawFrame& frame, Clock::time_point arrival);
  void handleConfig(const RawFrame& frame);
  void handleEvent(const RawFrame& frame);
  void handleVideo(const RawFrame& frame);
  void checkVideoHeader(const RawFrame& frame, const VideoHeader& header);
  void checkAccessUnit(const RawFrame& frame, bool keyFrame, std::span<const std::uint8_t> annexB);
  void checkReferenceArrived(const RawFrame& frame, const std::vector<NalUnit>& units);
  void checkConfigIsFollowedByKeyFrame(const RawFrame& frame, bool keyFrame);
  void checkKeyFrameMatchesConfig(const RawFrame& frame, std::span<const std::uint8_t> sps,
                                  std::span<const std::uint8_t> pps);
  void decode(const RawFrame& frame, std::uint64_t timestampMicros, std::span<const std::uint8_t> annexB);
  void take(H264Decoder::Output output);
  void takeError(const H264Decoder::Error& error);
  void takePicture(const H264Decoder::Picture& picture);
  void checkFirstMessage();
  void addProblem(std::size_t frameIndex, std::uint64_t offset, std::string text);
  void addProblem(const RawFrame& frame, std::string text);
  void addProblemAtEnd(std::string text);

  FrameReader reader_;
  H264Decoder decoder_;
  StreamReport report_;
  MessageHandler messageHandler_;
  PictureHandler pictureHandler_;

  bool configSeen_ = false;
  std::optional<StreamConfig> configInForce_;
  bool pendingConfig_ = false; // a config has come and no h264 message since
  std::optional<std::uint64_t> lastTimestamp_;
  FrameNumberChain frameNumbers_;
  std::map<std::int64_t, Unit> units_;
  std::optional<StreamEvent> firstEvent_; // frame 0, when it is a readable event
  bool finished_ = false;
};

} // namespace vemra::checker
