#pragma once

#include <csignal>
#include <span>

namespace vemra::os {

// The set of `signals`, for the system's calls that take one.
sigset_t signalSetOf(std::span<const int> signals);

// Holds `signals` pending in the calling thread and in the threads it starts
// afterwards: a program's first step, so that one arriving while it starts
// up waits for its handler instead of ending it by the default action.
void holdSignals(std::span<const int> signals);
// Lets the calling thread take them again; a pending one arrives at once.
void releaseSignals(std::span<const int> signals);

} // namespace vemra::os
