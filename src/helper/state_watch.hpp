#pragma once

#include "helper/repeating_check.hpp"
#include "helper/simulator_boot.hpp"
#include "platform/simulator.hpp"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace vemra {

// Looks every two seconds, on a queue of its own, whether the streamed
// simulator still runs: booted, and by the boot the stream started on when
// that could be told (a simulator rebooted between two looks is not the one
// streamed). When it does not, `onGone` is called on that queue, at each look.
class StateWatch {
public:
  StateWatch(platform::SimulatorRef simulator, std::optional<SimulatorBoot> boot, std::function<void()> onGone);
  StateWatch(const StateWatch&) = delete;
  StateWatch& operator=(const StateWatch&) = delete;

  // Returns at once, never waiting for a look in progress; none starts after it.
  void stop() { looks_.stop(); }

private:
  RepeatingCheck looks_;
};

} // namespace vemra
