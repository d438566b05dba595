#pragma once

#include <filesystem>

namespace vemra::os {

// The open descriptor `fd` is a regular file (not a pipe, a terminal, a
// device or a socket).
bool isRegularFile(int fd);

// Opens the regular file at `path` for reading, closed on exec: never
// through a symbolic link in its last component, and never waiting (a FIFO
// opens at once, and is refused as anything else that is not a regular
// file). Returns the descriptor, which the caller closes. Throws
// std::system_error when it cannot be opened (ELOOP for a link), and
// std::runtime_error for what is not a regular file.
int openRegularFile(const std::filesystem::path& path);

} // namespace vemra::os
