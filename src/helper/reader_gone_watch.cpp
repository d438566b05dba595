#include "helper/reader_gone_watch.hpp"

#include "platform/thread_name.hpp"

#include <cerrno>
#include <poll.h>
#include <unistd.h>

namespace vemra {

ReaderGoneWatch::ReaderGoneWatch(int fd, std::function<void()> onGone) : fd_(fd), onGone_(std::move(onGone)) {
  if (::pipe(wake_) != 0) return; // without a way to stop it, no watch: writes still tell
  thread_ = std::thread([this] { watch(); });
}

ReaderGoneWatch::~ReaderGoneWatch() {
  if (!thread_.joinable()) return;
  const char stop = 0;
  while (::write(wake_[1], &stop, 1) < 0 && errno == EINTR) {}
  thread_.join();
  ::close(wake_[0]);
  ::close(wake_[1]);
}

void ReaderGoneWatch::watch() {
  platform::nameCurrentThread("vemra.sim-helper.stdout-hup");
  // No events asked of the descriptor: poll reports its error and hang-up anyway.
  pollfd entries[2] = {{.fd = fd_, .events = 0, .revents = 0}, {.fd = wake_[0], .events = POLLIN, .revents = 0}};
  while (true) {
    if (::poll(entries, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (entries[1].revents != 0 || (entries[0].revents & POLLNVAL) != 0) return;
    if ((entries[0].revents & (POLLERR | POLLHUP)) != 0) {
      onGone_();
      return;
    }
  }
}

} // namespace vemra
