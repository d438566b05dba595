/*
 * Splits the process arguments into a command and a map of options, then hands out values checked
 * on request. The constructor checks only the pairing, so an unknown option name is stored without
 * complaint, and a bad value surfaces when required or integer asks for it.
 */
#include "helper/arguments.hpp"

#include "core/echoed_value.hpp"
#include "helper/helper_error.hpp"
#include "helper/usage.hpp"

#include <charconv>

namespace vemra {
namespace {

std::string withUsage(const std::string& message) { return message + "\n" + std::string(usage); }

// An optional single sign, then ASCII digits only, within 64 bits.
std::optional<std::int64_t> parseDecimal(const std::string& text) {
  const char* first = text.data();
  const char* last = first + text.size();
  // from_chars accepts a minus sign but no plus, so the plus is skipped here.
  if (first != last && *first == '+') ++first;
  if (first == last || *first == '+') return std::nullopt;
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(first, last, value);
  // Stopping before the end means trailing characters, so "12px" is refused rather than read as
  // 12.
  if (error != std::errc() || end != last) return std::nullopt;
  return value;
}

} // namespace

Arguments::Arguments(const std::vector<std::string>& arguments) {
  if (arguments.empty()) throw HelperError(std::string(usage));
  command = arguments[0];
  for (std::size_t i = 1; i < arguments.size(); i += 2) {
    const std::string& token = arguments[i];
    if (!token.starts_with("--") || i + 1 == arguments.size()) {
      throw HelperError(withUsage("Unexpected argument \"" + echoedValue(token) + "\"."));
    }
    // The value is taken as it stands, even if it begins with "--", and a repeated option keeps
    // its last value.
    options[token.substr(2)] = arguments[i + 1];
  }
}

std::string Arguments::required(const std::string& name) const {
  const auto found = options.find(name);
  if (found == options.end() || found->second.empty()) {
    throw HelperError(withUsage("Missing --" + name + "."));
  }
  return found->second;
}

std::optional<std::int64_t> Arguments::integer(const std::string& name) const {
  const auto found = options.find(name);
  if (found == options.end()) return std::nullopt;
  const std::optional<std::int64_t> value = parseDecimal(found->second);
  if (!value || *value <= 0) {
    throw HelperError("--" + name + " must be a positive whole number.");
  }
  return value;
}

} // namespace vemra
