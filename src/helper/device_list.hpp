#pragma once

#include "core/bytes.hpp"
#include "helper/simulator_access.hpp"

namespace vemra {

// The list command up to its output: every simulator of the device set as
// one JSON object, {"devices":[...]}, ordered by name then UDID, each with
// its name, state and UDID, and a booted one with its screen; a warning
// line names each device folder that could not be read. Throws
// HelperError when the frameworks do not load, or the library's own error
// when it cannot make its control object.
Bytes deviceList(SimulatorAccess::Frameworks& access);

} // namespace vemra
