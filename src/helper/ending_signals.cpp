/*
 * Holds and releases the three ending signals together, as one set.
 */
#include "helper/ending_signals.hpp"

#include "os/held_signals.hpp"

namespace vemra::EndingSignals {

void block() { os::holdSignals(numbers); }
void unblock() { os::releaseSignals(numbers); }

} // namespace vemra::EndingSignals
