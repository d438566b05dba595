/*
 * Makes pipes with pipe2, which sets close-on-exec in the same step, before another thread can
 * fork.
 */
#include "os/pipe.hpp"

#include <fcntl.h>
#include <unistd.h>

namespace vemra::os {

int makePipe(int (&fds)[2]) { return ::pipe2(fds, O_CLOEXEC); }

} // namespace vemra::os
