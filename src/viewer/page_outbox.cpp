/*
 * Classifies each helper frame once, when it is made, then queues it under separate byte counts
 * for video and for everything else. Adding may discard waiting frames or the new one; taking and
 * clearing give bytes back, so the counts keep matching the queue.
 */
#include "viewer/page_outbox.hpp"

#include "core/framing.hpp"
#include "viewer/json_field.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace vemra::viewer {
namespace {

// An event's "type"; empty for anything else.
std::string eventType(std::uint8_t type, const Bytes& payload) {
  if (type != rawValue(StreamMessageType::event)) return {};
  // With exceptions off, a malformed payload parses to a discarded value, which reads as no type.
  return JsonField::text(nlohmann::json::parse(payload.begin(), payload.end(), nullptr, false), "type");
}

} // namespace

OutgoingFrame OutgoingFrame::make(std::uint8_t type, Bytes payload, std::chrono::steady_clock::time_point readAt) {
  OutgoingFrame frame;
  Bytes header{type};
  Framing::appendUInt32(header, static_cast<std::uint32_t>(payload.size()));
  std::copy(header.begin(), header.end(), frame.header.begin());
  frame.video = type == rawValue(StreamMessageType::h264);
  frame.config = type == rawValue(StreamMessageType::config);
  // The flag is the ninth byte, so a payload of 8 bytes or fewer is never a key frame.
  frame.keyFrame = frame.video && payload.size() > 8 && payload[8] == 1;
  const std::string event = eventType(type, payload);
  frame.notice = event == "notice";
  frame.ended = event == "ended";
  frame.payload = std::move(payload);
  frame.readAt = readAt;
  return frame;
}

bool PageOutbox::add(OutgoingFrame frame) {
  if (frame.config) {
    // The older config and the video it decodes give way to the new config
    // and the key frame that follows it.
    dropWaitingVideo();
    const auto before = frames_.size();
    std::erase_if(frames_, [&](const OutgoingFrame& waiting) {
      if (waiting.config) otherBytes_ -= waiting.size();
      return waiting.config;
    });
    replacedConfigs_ += before - frames_.size();
  }
  if (!frame.video) {
    if (frame.notice && otherBytes_ + frame.size() > otherLimit) {
      ++droppedNotices_;
      return false;
    }
    otherBytes_ += frame.size();
    frames_.push_back(std::move(frame));
    return false;
  }
  // A key frame is queued whatever its size: the limit is checked only for other video.
  if (frame.keyFrame) {
    dropWaitingVideo();
    dropping_ = false;
  } else if (dropping_) {
    ++dropped_;
    return false;
  } else if (videoBytes_ + frame.size() > videoLimit) {
    // Only the frame that starts a gap returns true; those after it are dropped with false until a
    // key frame.
    dropping_ = true;
    ++dropped_;
    return true;
  }
  videoBytes_ += frame.size();
  frames_.push_back(std::move(frame));
  return false;
}

// Must not be called on an empty queue, whose front() is undefined.
OutgoingFrame PageOutbox::take() {
  OutgoingFrame frame = std::move(frames_.front());
  frames_.pop_front();
  (frame.video ? videoBytes_ : otherBytes_) -= frame.size();
  return frame;
}

// The drop totals and dropping_ outlive the clearing.
void PageOutbox::clear() {
  frames_.clear();
  videoBytes_ = otherBytes_ = 0;
}

void PageOutbox::dropWaitingVideo() {
  const auto before = frames_.size();
  std::erase_if(frames_, [](const OutgoingFrame& frame) { return frame.video; });
  dropped_ += before - frames_.size();
  videoBytes_ = 0;
}

} // namespace vemra::viewer
