#include "platform/thread_priority.hpp"

#include <sys/resource.h>
#include <unistd.h>

namespace vemra::platform {

// On Linux a thread is a process of its own to setpriority; a nice of 10
// gives a woken input thread the processor ahead of an encode in progress.
void lowerCurrentThreadPriority() { setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 10); }

} // namespace vemra::platform
