#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace vemra {

// Writes all of the bytes to a file descriptor, going on after EINTR and
// partial writes. A descriptor the other side made non-blocking is waited on
// until it takes bytes again, so a full pipe never spins. Returns false, with
// errno set, when the descriptor fails (closed, broken pipe, ...). Blocks
// while a pipe is full.
bool writeAll(int fd, const std::uint8_t* bytes, std::size_t count);
bool writeAll(int fd, const char* text, std::size_t count);

// The same for a non-blocking descriptor, given up at the deadline (false,
// errno ETIMEDOUT).
bool writeAllBefore(int fd, const char* text, std::size_t count, std::chrono::steady_clock::time_point deadline);

} // namespace vemra
