#pragma once

namespace vemra::os {

// Pushes the bytes written to `fd` (and what is needed to read them back) to
// the disk. Returns 0, or -1 with errno set.
int syncData(int fd);

} // namespace vemra::os
