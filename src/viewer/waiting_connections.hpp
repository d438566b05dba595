#pragma once

#include <cstddef>
#include <list>
#include <memory>

namespace vemra::viewer {

class HttpConnection;

// The connections that wait on their peer: for their request, or, answered,
// for the peer to close. Each costs a descriptor while its peer does nothing,
// so at most a cap of them are kept (a quarter of the descriptor limit, at
// least 16, at most 1,024): a new one sheds the one that has waited longest,
// so that connections that trickle their requests in or never close cannot
// lock a page out. Many allowed make a request that comes a little after its
// connection (a slow browser, a loaded machine) outlast connections that come
// again as fast as they are shed. Used on the viewer's thread.
class WaitingConnections {
public:
  static std::size_t cap();

  WaitingConnections() : cap_(cap()) {}

  // `connection` begins a wait (its waits() counts it).
  void add(const std::shared_ptr<HttpConnection>& connection);

private:
  struct Wait {
    std::weak_ptr<HttpConnection> connection;
    unsigned number = 0; // of the connection's waits
    bool goesOn() const;
  };

  std::list<Wait> waits_; // oldest first; some may have ended since
  std::size_t cap_;
};

} // namespace vemra::viewer
