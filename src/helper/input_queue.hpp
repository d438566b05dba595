#pragma once

#include "core/input_command.hpp"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <stop_token>

namespace vemra {

// The input driver's pending commands, in order: the input thread offers,
// the driver's worker takes. Full, it refuses the newest command rather than
// make the input thread wait; finished, it hands out what is left and then
// ends.
class InputQueue {
public:
  static constexpr std::size_t capacity = 512;

  enum class Offer { queued, dropped, finished };

  Offer offer(InputCommand command);
  // The next command, waiting while there is none. Absent once the queue is
  // finished and empty, and as soon as `stop` is requested.
  std::optional<InputCommand> take(std::stop_token stop);
  // No command is queued after this; a waiting take() wakes.
  void finish();

private:
  std::mutex lock_; // guards everything below
  std::condition_variable_any available_;
  std::deque<InputCommand> commands_;
  bool finished_ = false;
};

} // namespace vemra
