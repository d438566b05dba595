#pragma once

#include <string_view>

namespace vemra::Log {

// One line "[vemra-sim-helper] <level>: <message>\n" on standard error,
// written whole under one process-wide lock. Callable from any thread at any
// time. A standard error that cannot be written is ignored; one that nobody
// reads costs a line at most a second, and once one line was lost that way,
// the next ones are written only if there is room at once, until there is.
void info(std::string_view message);
void warn(std::string_view message);
void error(std::string_view message);

} // namespace vemra::Log
