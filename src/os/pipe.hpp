#pragma once

namespace vemra::os {

// A pipe whose two ends (`fds[0]` to read, `fds[1]` to write) close on exec,
// so that no program we start inherits them unasked. Returns 0, or -1 with
// errno set and no descriptor made.
int makePipe(int (&fds)[2]);

} // namespace vemra::os
