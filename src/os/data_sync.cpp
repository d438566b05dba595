/*
 * Flushes a descriptor's data with fdatasync, which skips metadata such as timestamps.
 */
#include "os/data_sync.hpp"

#include <unistd.h>

namespace vemra::os {

int syncData(int fd) { return ::fdatasync(fd); }

} // namespace vemra::os
