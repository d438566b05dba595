#include "viewer/page_outbox.hpp"

#include "core/framing.hpp"

#include <algorithm>

namespace vemra::viewer {

OutgoingFrame OutgoingFrame::make(std::uint8_t type, Bytes payload, std::chrono::steady_clock::time_point readAt) {
  OutgoingFrame frame;
  Bytes header{type};
  Framing::appendUInt32(header, static_cast<std::uint32_t>(payload.size()));
  std::copy(header.begin(), header.end(), frame.header.begin());
  frame.video = type == rawValue(StreamMessageType::h264);
  frame.keyFrame = frame.video && payload.size() > 8 && payload[8] == 1;
  frame.payload = std::move(payload);
  frame.readAt = readAt;
  return frame;
}

bool PageOutbox::add(OutgoingFrame frame) {
  if (!frame.video) {
    frames_.push_back(std::move(frame));
    return false;
  }
  if (frame.keyFrame) {
    dropWaitingVideo();
    dropping_ = false;
  } else if (dropping_) {
    ++dropped_;
    return false;
  } else if (videoBytes_ + frame.size() > videoLimit) {
    dropping_ = true;
    ++dropped_;
    return true;
  }
  videoBytes_ += frame.size();
  frames_.push_back(std::move(frame));
  return false;
}

OutgoingFrame PageOutbox::take() {
  OutgoingFrame frame = std::move(frames_.front());
  frames_.pop_front();
  if (frame.video) videoBytes_ -= frame.size();
  return frame;
}

void PageOutbox::dropWaitingVideo() {
  const auto before = frames_.size();
  std::erase_if(frames_, [](const OutgoingFrame& frame) { return frame.video; });
  dropped_ += before - frames_.size();
  videoBytes_ = 0;
}

} // namespace vemra::viewer
