#pragma once

#include "viewer/beast.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vemra::viewer {

// Who may use the viewer. The page drives a device, so only pages served by
// this viewer, reached under the address it listens on, holding the token
// from the printed URL, may open a stream: a cross-site page cannot (its
// Origin differs), nor one reached through a rebound DNS name (its Host
// differs), nor one that merely guesses the port (no token).
//
// Host and Origin are compared by what they mean, not as text, since a
// browser writes an address its own way: without the scheme's default port
// (":80" for http, ":443" for https), an IPv6 address in its canonical form
// ("[::ffff:7f00:1]" for "::ffff:127.0.0.1"). Each must still name exactly
// the listening address and port: an IP address, never a name, with nothing
// before or after it.
class AccessPolicy {
public:
  // The page's own scheme is "https" when `secure`, else "http".
  AccessPolicy(const net::ip::address& address, std::uint16_t port, std::string token, bool secure = false);

  // 32 hexadecimal digits from the system's random source.
  static std::string newToken();

  const std::string& token() const { return token_; }
  // The page's own origin, e.g. "http://127.0.0.1:8080".
  const std::string& origin() const { return origin_; }

  // Why a request must be refused, or absent when it may be served. For a
  // WebSocket upgrade `target` is the request target with its query.
  std::optional<std::string> refuseRequest(std::string_view host) const;
  std::optional<std::string> refuseUpgrade(std::string_view host, std::string_view origin,
                                           std::string_view target) const;
  // Only the token of `target`: for a request that asks after the stream
  // without opening it (the page asking why it was refused).
  std::optional<std::string> refuseToken(std::string_view target) const;

private:
  // Whether `authority` ("host" or "host:port") names the listening address.
  bool isOurs(std::string_view authority) const;

  net::ip::address address_;
  std::uint16_t port_;
  std::string token_;
  std::string scheme_;
  std::string authority_;
  std::string origin_;
};

} // namespace vemra::viewer
