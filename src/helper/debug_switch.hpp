#pragma once

namespace vemra {

// Whether VEMRA_SIM_HELPER_DEBUG is exactly "1", read from the environment
// at each call, so each user decides when to look.
bool debugSwitchOn();

} // namespace vemra
