#pragma once

#include <filesystem>
#include <string_view>

namespace vemra::os {

// The file `name` in the folder of the running program, which the programs
// of this project are built and installed into together. Throws
// std::filesystem::filesystem_error when that folder cannot be read.
std::filesystem::path programBeside(std::string_view name);

} // namespace vemra::os
