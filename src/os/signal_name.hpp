#pragma once

#include <string>

namespace vemra::os {

// A signal's name as people write it ("SIGTERM"), or its number as text when
// the system has no name for it.
std::string signalName(int signal);

} // namespace vemra::os
