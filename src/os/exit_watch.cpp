#include "os/exit_watch.hpp"

#include <sys/syscall.h>
#include <unistd.h>

namespace vemra::os {

// Through syscall(): this glibc's <sys/pidfd.h> lacks C linkage for C++.
int watchExit(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

} // namespace vemra::os
