#pragma once

#include <string>

namespace vemra::platform {

// Shows the calling thread under its label ("vemra.sim-helper.encode") in
// debuggers and process listings; the system may keep only part of it.
void nameCurrentThread(const std::string& label);

} // namespace vemra::platform
