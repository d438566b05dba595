/*
 * Builds one helper's argument list from the address a page opened its stream at. The configured
 * arguments come first, then the simulator, then the picture size, the last two only where they
 * apply.
 */
#include "viewer/helper_command.hpp"

#include "viewer/query_string.hpp"

#include <algorithm>
#include <charconv>

namespace vemra::viewer {
namespace {

std::optional<std::int64_t> sideAskedFor(std::string_view target) {
  const auto text = QueryString::value(target, "max-side");
  if (!text) return std::nullopt;
  std::int64_t side = 0;
  const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), side);
  // from_chars stops at the first character that is no digit, so "800px" parses as 800 but ends
  // short of the text's end and is refused.
  if (error != std::errc() || end != text->data() + text->size() || side < 1 || side > HelperCommand::largestSide) {
    throw std::invalid_argument("The page asked for a picture whose longest side is \"" +
                                std::string(text->substr(0, 32)) + "\" pixels: it must be a whole number from 1 to " +
                                std::to_string(HelperCommand::largestSide) + ".");
  }
  return side;
}

} // namespace

std::vector<std::string> HelperCommand::argumentsFor(std::string_view target) const {
  std::optional<std::int64_t> side = sideAskedFor(target);
  // The smaller side wins, and an absent one sets no limit: with maxSide 1200, a page asking for
  // 800 gets 800, one asking for 2000 gets 1200.
  if (!side || (maxSide && *maxSide < *side)) side = maxSide;
  std::vector<std::string> result = arguments;
  if (udidFromPage) {
    const auto udid = QueryString::value(target, "udid");
    if (!udid || udid->empty()) throw std::invalid_argument("The page named no simulator to show.");
    result.insert(result.end(), {"--udid", std::string(*udid)});
  }
  if (side) result.insert(result.end(), {"--max-side", std::to_string(*side)});
  return result;
}

} // namespace vemra::viewer
