/*
 * Turns the command line into CheckerOptions in a single pass, throwing UsageError at the first
 * argument that does not fit. A cursor hands out arguments one by one, and options with a value
 * draw it from the same cursor. A --png-frame and its --png form a pair: the first adds a request
 * with an empty path, the second fills it in, and an empty path therefore marks a request as
 * incomplete.
 */
#include "stream-checker/checker_options.hpp"

#include <charconv>

namespace vemra::checker {

const char* const checkerUsage = "usage: stream-checker [options] <stream file | ->\n"
                                 "Checks and decodes a framed stream written by the stream command.\n"
                                 "  --json              print the summary as one line of JSON\n"
                                 "  --timing            note the arrival of every h264 message (monotonic clock, ns)\n"
                                 "  --png-frame N --png FILE\n"
                                 "                      write decoded picture N (from 0) as PNG; may be repeated\n"
                                 "  --png-last FILE     write the last decoded picture as PNG\n"
                                 "  --help              show this text\n"
                                 "Exit status: 0 valid and decoded without error, 1 otherwise, 2 bad usage or\n"
                                 "an input that cannot be opened.\n";

namespace {

class ArgumentCursor {
public:
  explicit ArgumentCursor(std::span<const std::string_view> arguments) : arguments_(arguments) {}

  bool done() const { return position_ == arguments_.size(); }
  // Must not be called once done() is true, as the position is not checked here.
  std::string_view take() { return arguments_[position_++]; }

  // Takes the next argument whatever it looks like, so a file name may begin with a dash.
  std::string_view valueOf(std::string_view option) {
    if (done()) {
      throw UsageError(std::string(option) + " needs a value");
    }
    return take();
  }

private:
  std::span<const std::string_view> arguments_;
  std::size_t position_ = 0;
};

std::size_t pictureIndex(std::string_view text) {
  std::size_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be digits: "12a" stops early, "-1" has no unsigned reading, and a number
  // too large for size_t comes back as an error.
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) {
    throw UsageError("--png-frame needs a picture number, not \"" + std::string(text) + "\"");
  }
  return value;
}

// A --png-frame still waiting for its --png file.
bool awaitsFile(const std::vector<PngRequest>& requests) { return !requests.empty() && requests.back().path.empty(); }

// Called before a new --png-frame is added and again after the last argument, so at most the last
// request can be waiting.
void requireNoWaitingPicture(const std::vector<PngRequest>& requests) {
  if (awaitsFile(requests)) {
    throw UsageError("--png-frame " + std::to_string(requests.back().pictureIndex) + " has no --png file");
  }
}

} // namespace

CheckerOptions CheckerOptions::parse(std::span<const std::string_view> arguments) {
  CheckerOptions options;
  std::optional<std::string> input;
  ArgumentCursor cursor(arguments);
  while (!cursor.done()) {
    const std::string_view argument = cursor.take();
    if (argument == "--json") {
      options.json = true;
    } else if (argument == "--timing") {
      options.timing = true;
    } else if (argument == "--help") {
      options.help = true;
    } else if (argument == "--png-frame") {
      requireNoWaitingPicture(options.pngPictures);
      options.pngPictures.push_back({pictureIndex(cursor.valueOf(argument)), ""});
    } else if (argument == "--png") {
      const std::string_view path = cursor.valueOf(argument);
      // Refusing an empty path matters because the request would still count as waiting.
      if (!awaitsFile(options.pngPictures) || path.empty()) {
        throw UsageError("--png needs a --png-frame in front of it and a file name");
      }
      options.pngPictures.back().path = path;
    } else if (argument == "--png-last") {
      options.pngLast = std::string(cursor.valueOf(argument));
    } else if (argument.size() > 1 && argument.front() == '-') {
      throw UsageError("unknown option " + std::string(argument));
    } else if (input) {
      throw UsageError("only one stream can be checked at a time");
    } else {
      input = std::string(argument);
    }
  }
  // Catches a --png-frame at the very end, which no later option would have exposed.
  requireNoWaitingPicture(options.pngPictures);
  // --help needs no stream, but it does not stop the parsing, so other mistakes on the line are
  // still reported.
  if (!input && !options.help) {
    throw UsageError("no stream given (use - for standard input)");
  }
  options.input = input.value_or("");
  return options;
}

} // namespace vemra::checker
