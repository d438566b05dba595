#include "viewer/access_policy.hpp"

#include "viewer/query_string.hpp"

#include <stdexcept>
#include <sys/random.h>

namespace vemra::viewer {
namespace {

constexpr std::string_view streamPath = "/stream";

// Compares without stopping at the first difference, so the time taken
// tells nothing about how much of a guessed token was right.
bool sameSecret(std::string_view given, std::string_view secret) {
  if (given.size() != secret.size()) return false;
  unsigned char difference = 0;
  for (std::size_t i = 0; i < secret.size(); ++i) difference |= static_cast<unsigned char>(given[i] ^ secret[i]);
  return difference == 0;
}

} // namespace

AccessPolicy::AccessPolicy(std::string authority, std::string token)
    : authority_(std::move(authority)), token_(std::move(token)), origin_("http://" + authority_) {}

std::string AccessPolicy::newToken() {
  unsigned char bytes[16];
  if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
    throw std::runtime_error("cannot read the system's random source for the access token.");
  }
  static constexpr char digits[] = "0123456789abcdef";
  std::string token;
  for (unsigned char byte : bytes) {
    token.push_back(digits[byte >> 4]);
    token.push_back(digits[byte & 15]);
  }
  return token;
}

std::optional<std::string> AccessPolicy::refuseRequest(std::string_view host) const {
  if (host != authority_) return "its Host is not " + authority_;
  return std::nullopt;
}

std::optional<std::string> AccessPolicy::refuseUpgrade(std::string_view host, std::string_view origin,
                                                       std::string_view target) const {
  if (auto refusal = refuseRequest(host)) return refusal;
  if (origin != origin_) return "its Origin is not " + origin_;
  if (target.substr(0, target.find('?')) != streamPath) return "it does not ask for " + std::string(streamPath);
  const auto token = QueryString::value(target, "token");
  if (!token) return "it carries no access token";
  if (!sameSecret(*token, token_)) return "its access token is wrong";
  return std::nullopt;
}

} // namespace vemra::viewer
