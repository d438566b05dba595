#pragma once

#include "helper/arguments.hpp"

namespace vemra {

// The command entry points the front end dispatches to.
// Writes one PNG to standard output, or throws.
void screenshot(const Arguments& arguments);
// Writes the JSON report; returns the exit status.
int probe(const Arguments& arguments);
// Writes the device list; returns the exit status.
int list();

} // namespace vemra
