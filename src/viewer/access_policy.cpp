/*
 * Checks requests against the one address, port and token given at construction, and answers with
 * the reason for a refusal or with nothing. refuseUpgrade() builds on the other two checks: Host
 * first, then Origin, then path, and the token last, so the first mismatch gives the reason. Host
 * and Origin both go through isOurs(), which parses the text into an address and a port before
 * comparing.
 */
#include "viewer/access_policy.hpp"

#include "os/random_source.hpp"
#include "viewer/query_string.hpp"

#include <charconv>

namespace vemra::viewer {
namespace {

constexpr std::string_view streamPath = "/stream";

// Compares without stopping at the first difference, so the time taken
// tells nothing about how much of a guessed token was right.
bool sameSecret(std::string_view given, std::string_view secret) {
  if (given.size() != secret.size()) return false;
  unsigned char difference = 0;
  // XOR gives 0 only for equal bytes, and OR keeps a bit once it is set, so one mismatch anywhere
  // leaves the result nonzero. The equal sizes checked above keep given[i] in range.
  for (std::size_t i = 0; i < secret.size(); ++i) difference |= static_cast<unsigned char>(given[i] ^ secret[i]);
  return difference == 0;
}

// A port as a browser writes it: digits without a leading zero, 1 to 65535.
std::optional<std::uint16_t> parsePort(std::string_view text) {
  if (text.empty() || text.size() > 5 || text[0] == '0') return std::nullopt;
  unsigned value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops at the first character that is no digit, so "80a" yields 80 and only the test
  // of end refuses it. Five digits can reach 99999, hence the upper bound.
  if (error != std::errc() || end != text.data() + text.size() || value == 0 || value > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

struct Authority {
  net::ip::address address;
  std::optional<std::uint16_t> port;
};

// "127.0.0.1", "127.0.0.1:8080", "[::1]", "[::1]:8080"; a name, a zone, or
// anything around the address is no authority of ours.
std::optional<Authority> parseAuthority(std::string_view text) {
  std::string_view host = text;
  std::string_view port;
  bool hasPort = false;
  if (text.starts_with('[')) {
    // For "[::1]:8080" close is 4, host becomes "::1" and port "8080". hasPort tells "[::1]:" from
    // "[::1]": the first has an empty port, which parsePort() refuses.
    const std::size_t close = text.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = text.substr(1, close - 1);
    const std::string_view rest = text.substr(close + 1);
    if (!rest.empty()) {
      if (rest[0] != ':') return std::nullopt;
      hasPort = true;
      port = rest.substr(1);
    }
    // make_address_v6 would accept a zone such as "fe80::1%1", so it is turned away before
    // parsing.
    if (host.find('%') != std::string_view::npos) return std::nullopt;
    boost::system::error_code error;
    const auto v6 = net::ip::make_address_v6(std::string(host), error);
    if (error) return std::nullopt;
    Authority authority{net::ip::address(v6), std::nullopt};
    if (hasPort && !(authority.port = parsePort(port))) return std::nullopt;
    return authority;
  }
  // An IPv6 address without brackets is cut at its first colon and fails as IPv4: "::1" leaves an
  // empty host.
  const std::size_t colon = text.find(':');
  if (colon != std::string_view::npos) {
    host = text.substr(0, colon);
    hasPort = true;
    port = text.substr(colon + 1);
  }
  boost::system::error_code error;
  const auto v4 = net::ip::make_address_v4(std::string(host), error);
  if (error) return std::nullopt;
  Authority authority{net::ip::address(v4), std::nullopt};
  if (hasPort && !(authority.port = parsePort(port))) return std::nullopt;
  return authority;
}

} // namespace

AccessPolicy::AccessPolicy(const net::ip::address& address, std::uint16_t port, std::string token, bool secure)
    : address_(address), port_(port), token_(std::move(token)), scheme_(secure ? "https" : "http") {
  const std::string text = address.to_string();
  // The brackets keep an IPv6 address's own colons apart from the one before the port, as in
  // "[::1]:8080".
  authority_ = (address.is_v6() ? "[" + text + "]" : text) + ":" + std::to_string(port);
  origin_ = scheme_ + "://" + authority_;
}

std::string AccessPolicy::newToken() { return os::randomHex(16); }

bool AccessPolicy::isOurs(std::string_view text) const {
  const auto authority = parseAuthority(text);
  if (!authority || authority->address != address_) return false;
  const std::uint16_t defaultPort = scheme_ == "https" ? 443 : 80;
  return authority->port.value_or(defaultPort) == port_;
}

std::optional<std::string> AccessPolicy::refuseRequest(std::string_view host) const {
  if (!isOurs(host)) return "its Host is not " + authority_;
  return std::nullopt;
}

std::optional<std::string> AccessPolicy::refuseUpgrade(std::string_view host, std::string_view origin,
                                                       std::string_view target) const {
  if (auto refusal = refuseRequest(host)) return refusal;
  const std::string schemePart = scheme_ + "://";
  if (!origin.starts_with(schemePart) || !isOurs(origin.substr(schemePart.size()))) {
    return "its Origin is not " + origin_;
  }
  // Without a "?" find() returns npos and substr() takes the whole target, so "/stream" and
  // "/stream?token=x" both pass this step.
  if (target.substr(0, target.find('?')) != streamPath) return "it does not ask for " + std::string(streamPath);
  return refuseToken(target);
}

std::optional<std::string> AccessPolicy::refuseToken(std::string_view target) const {
  const auto token = QueryString::value(target, "token");
  if (!token) return "it carries no access token";
  if (!sameSecret(*token, token_)) return "its access token is wrong";
  return std::nullopt;
}

} // namespace vemra::viewer
