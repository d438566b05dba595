/*
 * Finds a sibling program through the running executable's own /proc link.
 */
#include "os/program_beside.hpp"

namespace vemra::os {

std::filesystem::path programBeside(std::string_view name) {
  return std::filesystem::read_symlink("/proc/self/exe").parent_path() / name;
}

} // namespace vemra::os
