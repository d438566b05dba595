/*
 * Looks up one value in a request target's query and percent-encodes text for use in one; looking
 * up does not undo the encoding.
 */
#include "viewer/query_string.hpp"

#include <cctype>

namespace vemra::viewer::QueryString {

// The result is a view into `target` and lives no longer than its characters; the first match
// wins.
std::optional<std::string_view> value(std::string_view target, std::string_view name) {
  const std::size_t queryStart = target.find('?');
  if (queryStart == std::string_view::npos) return std::nullopt;
  std::string_view query = target.substr(queryStart + 1);
  while (!query.empty()) {
    const std::size_t end = query.find('&');
    const std::string_view pair = query.substr(0, end);
    // The '=' must follow the name directly: for "a" in "/stream?ab=1&a=2", "ab=1" is passed over
    // and "2" returned. "a=" gives an empty value, a bare "a" none.
    if (pair.size() > name.size() && pair.starts_with(name) && pair[name.size()] == '=') {
      return pair.substr(name.size() + 1);
    }
    if (end == std::string_view::npos) break;
    query.remove_prefix(end + 1);
  }
  return std::nullopt;
}

std::string encoded(std::string_view text) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string result;
  for (const char c : text) {
    // isalnum is undefined for a negative char, and one would index outside `hex`; as unsigned,
    // 0xC3 becomes %C3.
    const auto byte = static_cast<unsigned char>(c);
    if (std::isalnum(byte) || c == '-' || c == '.' || c == '_' || c == '~') {
      result += c;
    } else {
      result += {'%', hex[byte >> 4], hex[byte & 15]};
    }
  }
  return result;
}

} // namespace vemra::viewer::QueryString
