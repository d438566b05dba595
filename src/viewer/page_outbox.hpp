#pragma once

#include "core/bytes.hpp"

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>

namespace vemra::viewer {

// One frame of the helper's stream on its way to a page, whole.
struct OutgoingFrame {
  std::array<std::uint8_t, 5> header{}; // type and length, as the helper wrote them
  Bytes payload;
  bool video = false;
  bool config = false;
  bool keyFrame = false;
  bool notice = false;                          // an event that only informs the user
  bool ended = false;                           // the event that says why the stream ended
  std::chrono::steady_clock::time_point readAt; // when the viewer read its last byte

  static OutgoingFrame make(std::uint8_t type, Bytes payload, std::chrono::steady_clock::time_point readAt);
  std::size_t size() const { return header.size() + payload.size(); }
};

// The frames waiting for one page, in order. A page that falls behind must
// never hold up the helper, nor make the viewer's memory grow: once more than
// videoLimit bytes of video wait, video frames are dropped whole until the
// next key frame, which the helper is then asked for. A key frame makes every
// video frame still waiting before it useless, so they go. A page that keeps
// sending what is refused but reads nothing would have notices pile up: once
// more than otherLimit bytes of configs and events wait, further notices are
// dropped. A config still waiting is replaced by a newer one, with the video
// waiting before it: the helper sends a config only before a key frame, so
// the new one's key frame follows at once. Configs (needed to decode) and
// other events (the simulator's state, the stream's end) are otherwise never
// dropped; once more than keptLimit bytes of them wait, the page is past
// saving (overflowing()), and its session ends it.
class PageOutbox {
public:
  static constexpr std::size_t videoLimit = 2 * 1024 * 1024;
  static constexpr std::size_t otherLimit = 1024 * 1024;
  static constexpr std::size_t keptLimit = 4 * 1024 * 1024;

  // True when the helper should be asked for a key frame.
  bool add(OutgoingFrame frame);

  bool empty() const { return frames_.empty(); }
  bool overflowing() const { return otherBytes_ > keptLimit; }
  std::size_t waitingOtherBytes() const { return otherBytes_; }
  std::size_t replacedConfigs() const { return replacedConfigs_; }
  void clear();
  OutgoingFrame take();

  std::size_t waitingVideoBytes() const { return videoBytes_; }
  std::size_t droppedFrames() const { return dropped_; } // video
  std::size_t droppedNotices() const { return droppedNotices_; }

private:
  void dropWaitingVideo();

  std::deque<OutgoingFrame> frames_;
  std::size_t videoBytes_ = 0;
  std::size_t otherBytes_ = 0;
  std::size_t dropped_ = 0;
  std::size_t droppedNotices_ = 0;
  std::size_t replacedConfigs_ = 0;
  bool dropping_ = false;
};

} // namespace vemra::viewer
