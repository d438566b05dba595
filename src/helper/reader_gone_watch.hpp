#pragma once

#include <functional>
#include <thread>

namespace vemra {

// Tells when the reading end of a pipe or socket goes away, without writing
// to it, so that a stream with nothing to send (still starting, or showing a
// still screen) ends with its reader all the same. A descriptor that cannot
// tell (a file, a terminal) never reports.
class ReaderGoneWatch {
public:
  // Watches on a thread of its own; `onGone` runs there, once.
  ReaderGoneWatch(int fd, std::function<void()> onGone);
  // Stops watching; `onGone` is not running when it returns.
  ~ReaderGoneWatch();
  ReaderGoneWatch(const ReaderGoneWatch&) = delete;
  ReaderGoneWatch& operator=(const ReaderGoneWatch&) = delete;

private:
  void watch();

  const int fd_;
  const std::function<void()> onGone_;
  int wake_[2] = {-1, -1}; // written to stop the watch
  std::thread thread_;
};

} // namespace vemra
