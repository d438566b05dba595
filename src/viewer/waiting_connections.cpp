/*
 * Keeps waiting connections in order of age, by weak pointers that keep none alive, and sheds the
 * oldest when full.
 */
#include "viewer/waiting_connections.hpp"

#include "viewer/http_connection.hpp"

#include <algorithm>
#include <sys/resource.h>

namespace vemra::viewer {

std::size_t WaitingConnections::cap() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 1024;
  // A limit of 1,024 gives 256; one of 40 gives 16, not 10.
  return std::clamp<std::size_t>(static_cast<std::size_t>(limit.rlim_cur / 4), 16, 1024);
}

bool WaitingConnections::Wait::goesOn() const {
  const auto held = connection.lock();
  // A connection that waits anew has a later entry, so its old one counts as ended.
  return held && held->waiting() && held->waits() == number;
}

void WaitingConnections::add(const std::shared_ptr<HttpConnection>& connection) {
  const auto ended = [](const Wait& wait) { return !wait.goesOn(); };
  while (!waits_.empty() && ended(waits_.front())) waits_.pop_front();
  if (waits_.size() >= cap_) {
    // Ended waits further back go first, so no live connection is shed for them.
    std::erase_if(waits_, ended);
    while (waits_.size() >= cap_) {
      if (const auto oldest = waits_.front().connection.lock()) oldest->shed();
      waits_.pop_front();
    }
  }
  waits_.push_back({connection, connection->waits()});
}

} // namespace vemra::viewer
