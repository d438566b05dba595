#pragma once

#include <filesystem>

namespace vemra::os {

// A file made to take another's place once it is complete.
struct FileBeside {
  int fd = -1; // open for writing, closed on exec
  std::filesystem::path path;
};

// Creates a file in the folder of `target`, named after it with a random
// part no one can guess beforehand, exclusively: never one that exists, nor
// through a link planted at its name. Mode 0644 (less the umask). Throws
// std::system_error with the system's error.
FileBeside createFileBeside(const std::filesystem::path& target);

// Renames `file` over `target` (a link at `target` is replaced, never
// followed) and syncs their folder, so the new name survives a power loss.
// Throws std::system_error with the system's error.
void moveIntoPlace(const std::filesystem::path& file, const std::filesystem::path& target);

} // namespace vemra::os
