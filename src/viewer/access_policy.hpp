#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vemra::viewer {

// Who may use the viewer. The page drives a device, so only pages served by
// this viewer, reached under the address it listens on, holding the token
// from the printed URL, may open a stream: a cross-site page cannot (its
// Origin differs), nor one reached through a rebound DNS name (its Host
// differs), nor one that merely guesses the port (no token).
class AccessPolicy {
public:
  // `authority` is what a browser sends as Host for the listening address:
  // "127.0.0.1:8080", "[::1]:8080".
  AccessPolicy(std::string authority, std::string token);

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

private:
  std::string authority_;
  std::string token_;
  std::string origin_;
};

} // namespace vemra::viewer
