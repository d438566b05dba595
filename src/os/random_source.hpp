#pragma once

#include <cstddef>
#include <string>

namespace vemra::os {

// `bytes` bytes from the system's random source, as twice as many lower-case
// hexadecimal digits: for secrets and names no one can guess. Throws
// std::system_error when the source cannot be read.
std::string randomHex(std::size_t bytes);

} // namespace vemra::os
