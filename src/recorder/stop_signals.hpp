#pragma once

#include <array>
#include <csignal>

namespace vemra::record {

// The signals that stop a recording in order. They are held from the
// recorder's first code (main.cpp) and taken only where it waits, so one
// that comes early stops the recording as one that comes later does.
inline constexpr std::array<int, 2> stopSignals{SIGINT, SIGTERM};

} // namespace vemra::record
