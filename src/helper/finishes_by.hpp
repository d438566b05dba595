#pragma once

#include <chrono>
#include <functional>

namespace vemra {

// Runs `step` on a thread of its own and waits for it until `deadline` at
// most: true when it finished by then. A step that hangs (a call into a
// simulator that stopped answering, a write to a reader that stopped
// reading) is left running, for the process exit to end, so the caller can
// go on. The step must not throw and must own what it uses, since it may
// outlive the call.
bool finishesBy(std::chrono::steady_clock::time_point deadline, std::function<void()> step);

} // namespace vemra
