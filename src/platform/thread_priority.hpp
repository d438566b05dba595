#pragma once

namespace vemra::platform {

// Lets the calling thread's heavy work (encoding) give way to the threads
// that carry input, so that on a busy machine a touch is not held up behind
// a frame. Threads it starts afterwards inherit it. Best effort: a system
// that refuses leaves the thread as it was.
void lowerCurrentThreadPriority();

} // namespace vemra::platform
