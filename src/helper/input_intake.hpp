#pragma once

#include "core/input_command.hpp"
#include "helper/key_frame_source.hpp"

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace vemra {

// Where each parsed input line goes: a key-frame request to the video, every
// other command, in order, to the input driver. Until the video runs, its
// requests are counted for it; until the driver exists, commands are kept for
// it (as many as its queue holds, the newest dropped beyond that). Never waits
// for the simulator.
class InputIntake {
public:
  using Play = std::function<void(InputCommand)>;

  // From the input thread.
  void submit(InputCommand command);
  // The video runs: the requests counted so far go to it, and every later one at once.
  void startVideo(std::shared_ptr<KeyFrameSource> video);
  // The driver exists: it takes the commands kept for it, ahead of any later one.
  void startInput(Play play);

private:
  // Held around each submission, so that commands reach the driver in the order they came.
  std::mutex lock_; // guards everything below
  std::shared_ptr<KeyFrameSource> video_;
  int keyFramesWaiting_ = 0;
  Play play_;
  std::deque<InputCommand> early_;
};

} // namespace vemra
