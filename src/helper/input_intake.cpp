/*
 * Routes commands under one lock and parks those that arrive before their receiver; each start
 * call drains what was parked, then stores the receiver for submit() to use.
 */
#include "helper/input_intake.hpp"

#include "helper/input_queue.hpp"
#include "helper/log.hpp"

#include <utility>
#include <variant>

namespace vemra {

void InputIntake::submit(InputCommand command) {
  const std::lock_guard ordered(lock_);
  if (std::holds_alternative<InputCommand::KeyFrame>(command.value)) {
    // Honoured whatever the input queue and the HID connection are doing.
    if (video_) {
      video_->requestKeyFrame();
    } else {
      ++keyFramesWaiting_;
    }
  } else if (play_) {
    play_(std::move(command));
  } else if (early_.size() < InputQueue::capacity) {
    early_.push_back(std::move(command));
  } else {
    Log::warn("Input queue full; dropped an input event.");
  }
}

void InputIntake::startVideo(std::shared_ptr<KeyFrameSource> video) {
  const std::lock_guard ordered(lock_);
  // Must precede the move below, which leaves `video` null.
  for (; keyFramesWaiting_ > 0; --keyFramesWaiting_) video->requestKeyFrame();
  video_ = std::move(video);
}

void InputIntake::startInput(Play play) {
  const std::lock_guard ordered(lock_);
  // Runs under the lock, so a concurrent submit() lands behind these; `play` must not call back
  // into submit(), which would deadlock.
  for (InputCommand& command : early_) play(std::move(command));
  early_.clear();
  play_ = std::move(play);
}

} // namespace vemra
