#pragma once

#include <sys/types.h>

namespace vemra::os {

// A descriptor that becomes readable once the child `pid` has ended (it
// still has to be reaped), for an event loop to wait on beside others; the
// caller closes it. Returns -1 with errno set when the process cannot be
// watched.
int watchExit(pid_t pid);

} // namespace vemra::os
