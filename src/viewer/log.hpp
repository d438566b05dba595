#pragma once

#include <string_view>

namespace vemra::viewer::Log {

// One line "[vemra-sim-viewer] <level>: <message>\n" on standard error,
// written with one call. The viewer runs on one thread, so no lock is needed.
void info(std::string_view message);
void warn(std::string_view message);
void error(std::string_view message);

} // namespace vemra::viewer::Log
