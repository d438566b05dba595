#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vemra::viewer {

// How each stream's helper is run: the viewer's own command line, the
// simulator the page names when the viewer names none, and the picture size
// the page asks for, which never goes above the viewer's.
struct HelperCommand {
  static constexpr std::int64_t largestSide = 100000;

  std::string path;
  std::vector<std::string> arguments;  // after the path, without --max-side
  std::optional<std::int64_t> maxSide; // the viewer's own --max-side
  // Without a --udid of the viewer's, each stream's address names its simulator ("udid").
  bool udidFromPage = false;

  // The arguments for the page that opened its stream at `target`. Its
  // "max-side", when present, is the longest side in pixels the page draws
  // the picture at; throws std::invalid_argument, its what() the text the
  // page is shown, when that is not a whole number from 1 to largestSide, or
  // when the page names no simulator and must.
  std::vector<std::string> argumentsFor(std::string_view target) const;
};

} // namespace vemra::viewer
