#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vemra {

// Writes all of the bytes to a file descriptor, going on after EINTR and
// partial writes. A descriptor the other side made non-blocking is waited on
// until it takes bytes again, so a full pipe never spins. Returns false, with
// errno set, when the descriptor fails (closed, broken pipe, ...). Blocks
// while a pipe is full.
bool writeAll(int fd, const std::uint8_t* bytes, std::size_t count);
bool writeAll(int fd, const char* text, std::size_t count);

// Writes what a descriptor, blocking or not, takes before the deadline: in
// pieces of at most PIPE_BUF bytes (a piece goes out whole), each only once
// poll finds room for it, so that no write blocks past the deadline. A
// deadline already past still writes what fits at once. Returns how many
// bytes went out; fewer than all with errno ETIMEDOUT when the deadline came
// first, or another errno when the descriptor failed.
std::size_t writeSomeBefore(int fd, std::string_view text, std::chrono::steady_clock::time_point deadline);

} // namespace vemra
