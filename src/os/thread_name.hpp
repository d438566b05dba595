#pragma once

#include <string>

namespace vemra::os {

// The longest thread name the system keeps, in bytes.
inline constexpr std::size_t threadNameLimit = 15;

// Names the calling thread in debuggers and process listings; a longer name
// keeps its first `threadNameLimit` bytes.
void nameCurrentThread(const std::string& name);

} // namespace vemra::os
