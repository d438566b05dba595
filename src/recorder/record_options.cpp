/*
 * Turns the recorder's command line into a checked set of options, and turns part of that set back
 * into arguments for the helper. Two callbacks take the flags and the named values while
 * viewer::readOptions() goes through the arguments; rules that span several options are checked
 * once all are read. helperArguments() is meant for a live recording, the case in which udid is
 * set.
 */
#include "recorder/record_options.hpp"

#include "viewer/helper_command.hpp"
#include "viewer/viewer_options.hpp"

#include <cmath>
#include <cstdlib>

namespace vemra::record {
namespace {

using viewer::OptionsError;

// A day at most: beyond it a typo is likelier than a wish.
constexpr double longestDurationSeconds = 86400;

std::chrono::microseconds seconds(const std::string& value) {
  char* end = nullptr;
  const double number = value.empty() ? NAN : std::strtod(value.c_str(), &end);
  // strtod stops at the first character it cannot use, so end must reach the end of the text: "5s"
  // is refused. An empty value becomes NAN, which fails the first test before end, still null,
  // matters.
  if (std::isnan(number) || end != value.c_str() + value.size() || number <= 0 || number > longestDurationSeconds) {
    throw OptionsError("--duration must be a number of seconds above 0 and at most 86400, not \"" + value + "\".");
  }
  return std::chrono::microseconds(std::llround(number * 1e6));
}

} // namespace

RecordOptions RecordOptions::parse(const std::vector<std::string>& arguments) {
  RecordOptions options;
  const auto flag = [&](const std::string& token) {
    if (token != "--help" && token != "-h") return false;
    options.help = true;
    return true;
  };
  const auto option = [&](const std::string& name, const std::string& value) {
    if (name == "udid") {
      options.udid = value;
    } else if (name == "from") {
      options.from = value;
    } else if (name == "output") {
      options.output = value;
    } else if (name == "duration") {
      options.duration = seconds(value);
    } else if (name == "fps") {
      options.fps = viewer::wholeNumber(name, value, 1000);
    } else if (name == "max-side") {
      options.maxSide = viewer::wholeNumber(name, value, viewer::HelperCommand::largestSide);
    } else {
      return false;
    }
    return true;
  };
  viewer::readOptions(arguments, flag, option);
  // Help comes before the checks below, so --help works without a source or an output.
  if (options.help) return options;
  // Equal means that both were given or neither; exactly one source is needed.
  if (options.udid.has_value() == options.from.has_value()) {
    throw OptionsError("give either --udid <UDID> or --from <stream file or ->.");
  }
  if (options.output.empty()) throw OptionsError("--output <file.mp4> is required.");
  if (options.from && (options.duration || options.fps || options.maxSide)) {
    throw OptionsError("--duration, --fps and --max-side go with --udid, not with --from.");
  }
  return options;
}

std::vector<std::string> RecordOptions::helperArguments() const {
  std::vector<std::string> result{"stream", "--udid", udid.value_or("")};
  if (fps) result.insert(result.end(), {"--fps", std::to_string(*fps)});
  if (maxSide) result.insert(result.end(), {"--max-side", std::to_string(*maxSide)});
  return result;
}

} // namespace vemra::record
