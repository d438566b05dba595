/*
 * Checks a framed stream and decodes its video while the bytes arrive, gathering counts and
 * problems in one report. consume() feeds the frame reader and hands complete frames to handle(),
 * which sends each to the code for its message type. Config messages set the state that later
 * video messages are compared with. Video messages wait in units_, keyed by frame index, until the
 * decoder returns their picture or finish() finds them left over. finish() must come last, since
 * it drains the decoder, judges the opening message and sorts the problems.
 */
#include "stream-checker/stream_checker.hpp"

#include "core/base64.hpp"
#include "core/framing.hpp"
#include "core/h264_packing.hpp"
#include "stream-checker/annex_b_units.hpp"
#include "stream-checker/message_reading.hpp"

#include <algorithm>
#include <string_view>

namespace vemra::checker {
namespace {

std::string_view textOf(const Bytes& payload) {
  return {reinterpret_cast<const char*>(payload.data()), payload.size()};
}

std::string sizeText(std::int64_t width, std::int64_t height) {
  return std::to_string(width) + "x" + std::to_string(height);
}

std::string inQuotes(std::string_view text) { return "\"" + std::string(text) + "\""; }

const NalUnit* firstOfType(const std::vector<NalUnit>& units, std::uint8_t type) {
  const auto found = std::find_if(units.begin(), units.end(), [&](const NalUnit& unit) { return unit.type == type; });
  return found == units.end() ? nullptr : &*found;
}

} // namespace

StreamChecker::StreamChecker() = default;

// Returns a copy, because finish() gives a reference into the local checker.
StreamReport StreamChecker::check(std::span<const std::uint8_t> stream) {
  StreamChecker checker;
  checker.consume(stream);
  return checker.finish();
}

void StreamChecker::consume(std::span<const std::uint8_t> bytes, Clock::time_point arrival) {
  reader_.append(bytes);
  // One piece may complete no frame or several, and those it completes share its arrival time.
  while (auto frame = reader_.next()) {
    handle(*frame, arrival);
  }
  report_.bytes = reader_.bytesRead();
}

// The order matters: draining the decoder can still remove entries from units_, so what is left
// there is judged only afterwards. A repeated call returns the same report without adding
// anything.
const StreamReport& StreamChecker::finish() {
  if (finished_) {
    return report_;
  }
  finished_ = true;
  if (auto leftover = reader_.leftoverProblem()) {
    addProblemAtEnd(std::move(*leftover));
  }
  take(decoder_.finish());
  // With low-delay decoding every access unit has come out by now.
  for (const auto& [tag, unit] : units_) {
    // A failed unit was already counted by takeError, so counting it here would break the rule of
    // one decode error per access unit.
    if (!unit.failed) {
      ++report_.decodeErrors;
      addProblem(unit.frameIndex, unit.offset, "decode error: no picture came out of this access unit");
    }
  }
  units_.clear();
  checkFirstMessage();
  // Problems are not added in frame order: those about the first message come last but carry index
  // 0. The stable sort moves them forward and keeps the order in which problems of the same frame
  // were found.
  std::stable_sort(report_.problems.begin(), report_.problems.end(),
                   [](const Problem& a, const Problem& b) { return a.frameIndex < b.frameIndex; });
  report_.bytes = reader_.bytesRead();
  return report_;
}

void StreamChecker::handle(const RawFrame& frame, Clock::time_point arrival) {
  MessageInfo info{frame.index, frame.offset, frame.type, frame.payload.size(), std::nullopt, false, arrival};
  const auto type = streamMessageTypeFromRaw(frame.type);
  // The size test guards the reads below: 8 bytes of big-endian timestamp, then the key-frame byte
  // at index 8. A shorter payload still reaches the handler, with no timestamp.
  if (type == StreamMessageType::h264 && frame.payload.size() >= Framing::h264HeaderSize) {
    info.timestampMicros = Framing::readBigEndian(std::span(frame.payload).first(8));
    info.keyFrame = frame.payload[8] == 1;
  }
  // Runs ahead of the type check, so the handler also hears of messages with an unknown type.
  if (messageHandler_) {
    messageHandler_(info);
  }

  if (!type) {
    ++report_.otherMessages;
    addProblem(frame, "unknown message type " + std::to_string(frame.type));
    return;
  }
  switch (*type) {
  case StreamMessageType::config: handleConfig(frame); break;
  case StreamMessageType::h264: handleVideo(frame); break;
  case StreamMessageType::event: handleEvent(frame); break;
  case StreamMessageType::picture:
    ++report_.otherMessages;
    addProblem(frame, "message type 3 (picture) is never sent on this stream");
    break;
  }
}

void StreamChecker::handleConfig(const RawFrame& frame) {
  ++report_.configMessages;
  report_.configs.emplace_back(textOf(frame.payload));
  auto reading = readConfig(textOf(frame.payload));
  for (auto& problem : reading.problems) {
    addProblem(frame, std::move(problem));
  }
  // Set even when the config could not be read, so that later video is not also reported as coming
  // before any config.
  configSeen_ = true;
  // A config that cannot be read leaves the size of what follows unknown.
  configInForce_ = std::move(reading.value);
  pendingConfig_ = true;
}

void StreamChecker::handleEvent(const RawFrame& frame) {
  ++report_.eventMessages;
  report_.events.emplace_back(textOf(frame.payload));
  auto reading = readEvent(textOf(frame.payload));
  for (auto& problem : reading.problems) {
    addProblem(frame, std::move(problem));
  }
  // Only frame 0 can fill firstEvent_. It stays empty if that frame has another type or can't be
  // read, and checkFirstMessage relies on this.
  if (frame.index == 0) {
    firstEvent_ = std::move(reading.value);
  }
}

void StreamChecker::handleVideo(const RawFrame& frame) {
  ++report_.h264Messages;
  if (frame.payload.size() < Framing::h264HeaderSize) {
    addProblem(frame,
               "h264 payload of " + std::to_string(frame.payload.size()) + " bytes is shorter than its 9-byte header");
    return;
  }
  const VideoHeader header{Framing::readBigEndian(std::span(frame.payload).first(8)), frame.payload[8]};
  checkVideoHeader(frame, header);
  // A byte such as 2 is reported by checkVideoHeader and then handled as not a key frame.
  const bool keyFrame = header.keyFrameByte == 1;
  if (keyFrame) {
    ++report_.keyFrames;
  }
  if (!configSeen_) {
    addProblem(frame, "h264 message before any config message");
  }
  const auto annexB = std::span(frame.payload).subspan(Framing::h264HeaderSize);
  checkConfigIsFollowedByKeyFrame(frame, keyFrame);
  checkAccessUnit(frame, keyFrame, annexB);
  // Decoding does not depend on the checks above: an access unit with problems still goes to the
  // decoder, and only an empty one is held back.
  if (!annexB.empty()) {
    decode(frame, header.timestampMicros, annexB);
  }
}

void StreamChecker::checkVideoHeader(const RawFrame& frame, const VideoHeader& header) {
  if (header.keyFrameByte > 1) {
    addProblem(frame, "key-frame byte is " + std::to_string(header.keyFrameByte) + ", not 0 or 1");
  }
  if (lastTimestamp_ && header.timestampMicros < *lastTimestamp_) {
    addProblem(frame, "timestamp " + std::to_string(header.timestampMicros) + " us is before the previous one (" +
                          std::to_string(*lastTimestamp_) + " us)");
  }
  // Updated even after a step back, so each timestamp is compared with its direct predecessor. For
  // 100, 50, 60 only the 50 is reported. Equal timestamps pass.
  lastTimestamp_ = header.timestampMicros;
}

void StreamChecker::checkAccessUnit(const RawFrame& frame, bool keyFrame, std::span<const std::uint8_t> annexB) {
  if (annexB.empty()) {
    addProblem(frame, "h264 message carries no access unit");
    return;
  }
  const auto units = splitAnnexB(annexB);
  if (!units) {
    addProblem(frame, "access unit is not in Annex B form (a start code is missing or a NAL unit is empty)");
    return;
  }
  // Comes before the key-frame branch so that frameNumbers_ sees the units of key frames and other
  // frames alike.
  checkReferenceArrived(frame, *units);
  const NalUnit* sps = firstOfType(*units, NalType::sps);
  const NalUnit* pps = firstOfType(*units, NalType::pps);
  const bool hasIdr = firstOfType(*units, NalType::idrSlice) != nullptr;
  if (!keyFrame) {
    if (hasIdr) {
      addProblem(frame, "frame marked as not a key frame carries an IDR slice");
    }
    return;
  }
  if (sps == nullptr) {
    addProblem(frame, "key frame lacks an SPS (NAL type 7)");
  }
  if (pps == nullptr) {
    addProblem(frame, "key frame lacks a PPS (NAL type 8)");
  }
  if (!hasIdr) {
    addProblem(frame, "key frame lacks an IDR slice (NAL type 5)");
  }
  // A missing parameter set is passed as an empty span, which the callee takes as nothing to
  // compare. The lack itself has been reported above.
  checkKeyFrameMatchesConfig(frame, sps != nullptr ? sps->bytes : std::span<const std::uint8_t>(),
                             pps != nullptr ? pps->bytes : std::span<const std::uint8_t>());
}

// A decoder conceals a lost reference picture, so frame_num has to show it.
void StreamChecker::checkReferenceArrived(const RawFrame& frame, const std::vector<NalUnit>& units) {
  if (const auto gap = frameNumbers_.add(units)) {
    addProblem(frame, "a reference picture is missing: frame_num " + std::to_string(gap->frameNum) +
                          " follows the reference picture with frame_num " + std::to_string(gap->previousRef));
  }
}

// A config goes out only in front of a key frame.
void StreamChecker::checkConfigIsFollowedByKeyFrame(const RawFrame& frame, bool keyFrame) {
  if (pendingConfig_ && !keyFrame) {
    addProblem(frame, "the h264 message after a config is not a key frame");
  }
  // Cleared whatever the frame was, so a config followed by two frames that are not key frames
  // gives one problem, not two.
  pendingConfig_ = false;
}

// Every key frame's parameter sets are the ones the config in force describes.
void StreamChecker::checkKeyFrameMatchesConfig(const RawFrame& frame, std::span<const std::uint8_t> sps,
                                               std::span<const std::uint8_t> pps) {
  if (!configInForce_ || sps.empty()) {
    return;
  }
  const auto codec = H264Packing::codecString(sps);
  if (codec && *codec != configInForce_->codec) {
    addProblem(frame, "the key frame's SPS gives the codec " + inQuotes(*codec) + " but the config in force says " +
                          inQuotes(configInForce_->codec));
  }
  // The record needs both parameter sets. It is compared in Base64, the form in which the config's
  // description holds it.
  const auto record = pps.empty() ? std::nullopt : H264Packing::avcC(sps, pps);
  if (record && Base64::encode(*record) != configInForce_->description) {
    addProblem(frame, "the key frame's SPS and PPS are not the decoder configuration the config in force describes");
  }
}

void StreamChecker::decode(const RawFrame& frame, std::uint64_t timestampMicros, std::span<const std::uint8_t> annexB) {
  const auto tag = static_cast<std::int64_t>(frame.index);
  // The entry must exist before take() runs, because the picture may come out of this same decode
  // call. It holds its own copy of the config, so a later config message can't change what this
  // picture is measured against.
  units_[tag] = Unit{frame.index, frame.offset, timestampMicros, configInForce_, false};
  take(decoder_.decode(annexB, tag));
}

// Errors go first because takePicture erases the unit. In the other order, an error for the same
// tag would find no entry and be reported at the reader's position instead of at its frame.
void StreamChecker::take(H264Decoder::Output output) {
  for (const auto& error : output.errors) {
    takeError(error);
  }
  for (const auto& picture : output.pictures) {
    takePicture(picture);
  }
}

// One access unit counts as one decode error however many ways it failed.
void StreamChecker::takeError(const H264Decoder::Error& error) {
  const auto unit = units_.find(error.tag);
  if (unit == units_.end()) {
    ++report_.decodeErrors;
    addProblemAtEnd("decode error: " + error.text);
    return;
  }
  if (unit->second.failed) {
    return;
  }
  // The entry stays in units_ with this mark, so further errors for the tag are ignored and
  // finish() passes over it. A picture that still comes out is taken as usual.
  unit->second.failed = true;
  ++report_.decodeErrors;
  addProblem(unit->second.frameIndex, unit->second.offset, "decode error: " + error.text);
}

void StreamChecker::takePicture(const H264Decoder::Picture& picture) {
  const auto found = units_.find(picture.tag);
  // Copied, since the map entry is erased just below. A picture whose tag is unknown gets the
  // reader's current position, timestamp 0 and the present config.
  const Unit unit =
      found != units_.end() ? found->second : Unit{reader_.framesRead(), reader_.offset(), 0, configInForce_, false};
  if (found != units_.end()) {
    units_.erase(found);
  }
  // Uses the count before it is raised, so decoded pictures are numbered from 0 in the order they
  // come out.
  const DecodedPicture decoded{report_.decodedFrames, unit.frameIndex, unit.timestampMicros, picture.frame};
  ++report_.decodedFrames;

  const int width = decoded.width();
  const int height = decoded.height();
  if (unit.config && (unit.config->width != width || unit.config->height != height)) {
    addProblem(unit.frameIndex, unit.offset,
               "decoded picture is " + sizeText(width, height) + " but the config in force says " +
                   sizeText(unit.config->width, unit.config->height));
  }
  // Holds one entry per distinct size, in order of first appearance. Two pictures of 390x844 and
  // one of 844x390 give counts of 2 and 1.
  auto& sizes = report_.pictureSizes;
  const auto size = std::find_if(sizes.begin(), sizes.end(),
                                 [&](const PictureSize& s) { return s.width == width && s.height == height; });
  if (size != sizes.end()) {
    ++size->count;
  } else {
    sizes.push_back({width, height, 1});
  }
  if (pictureHandler_) {
    pictureHandler_(decoded);
  }
}

// The stream opens with the booted event. A stream whose only message is an
// ended event is a start-up that failed before booting, which is valid.
void StreamChecker::checkFirstMessage() {
  const std::size_t frames = reader_.framesRead();
  // Returns early so that an empty stream gets this one problem and not a second about its first
  // message.
  if (frames == 0) {
    addProblem(0, 0, "the stream holds no complete frame");
    return;
  }
  const bool booted = firstEvent_ && firstEvent_->kind() == StreamEvent::Kind::state && firstEvent_->text() == "booted";
  const bool failedStart = frames == 1 && firstEvent_ && firstEvent_->kind() == StreamEvent::Kind::ended;
  if (!booted && !failedStart) {
    addProblem(0, 0, "the first message is not the state event \"booted\"");
  }
}

void StreamChecker::addProblem(std::size_t frameIndex, std::uint64_t offset, std::string text) {
  report_.problems.push_back({frameIndex, offset, std::move(text)});
}

void StreamChecker::addProblem(const RawFrame& frame, std::string text) {
  addProblem(frame.index, frame.offset, std::move(text));
}

// For problems that belong to no known frame. At the end of a stream with frames 0 to 4 the index
// is 5, which sorts them after the problems of those frames.
void StreamChecker::addProblemAtEnd(std::string text) {
  addProblem(reader_.framesRead(), reader_.offset(), std::move(text));
}

} // namespace vemra::checker
