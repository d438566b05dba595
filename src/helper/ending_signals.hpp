#pragma once

#include <array>
#include <csignal>

namespace vemra::EndingSignals {

// SIGTERM, SIGINT and SIGHUP: the signals that end a stream in order. They
// are held from the helper's first code (main.cpp) and taken once the
// session's handler is in place, so one arriving while the process starts
// up waits for it instead of ending the process.
inline constexpr std::array<int, 3> numbers{SIGTERM, SIGINT, SIGHUP};

} // namespace vemra::EndingSignals
