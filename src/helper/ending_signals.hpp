#pragma once

#include <array>
#include <csignal>

// SIGTERM, SIGINT and SIGHUP: the signals that end a stream in order.
namespace vemra::EndingSignals {

inline constexpr std::array<int, 3> numbers{SIGTERM, SIGINT, SIGHUP};

// Holds them pending in the calling thread and in the threads it starts
// afterwards. The process's first step, so that one arriving while the
// process starts up waits for the session's handler instead of ending it.
void block();
// Lets the calling thread take them again; a pending one arrives at once.
void unblock();

} // namespace vemra::EndingSignals
