#pragma once

#include "helper/frame_pump.hpp"
#include "helper/input_driver.hpp"
#include "helper/screen_link.hpp"

#include <chrono>
#include <memory>

namespace vemra {

// What a stream is made of, as far as its start-up got, and their orderly
// stop. Each step of the stop may call into the simulator, which can hang:
// each is waited for until one deadline at most, and a step that has not
// finished by then is left to the process exit, with the steps after it.
struct StreamComponents {
  std::shared_ptr<ScreenLink> link;
  std::shared_ptr<FramePump> pump;
  std::shared_ptr<InputDriver> input;

  // Stops the pump (what the encoder still holds goes out first), then the
  // input driver (which closes its HID connection), then detaches from the
  // screen; components not made yet are skipped. False, after a warning naming
  // the step, when a step had not finished by `deadline`.
  bool stop(std::chrono::steady_clock::time_point deadline) const;
};

} // namespace vemra
