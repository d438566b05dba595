// stream-checker: checks, decodes and summarises a framed stream.
#include "stream-checker/checker_options.hpp"
#include "stream-checker/png_writer.hpp"
#include "stream-checker/stream_checker.hpp"

extern "C" {
#include <libavutil/log.h>
}

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <vector>

namespace vemra::checker {
namespace {

constexpr const char* programName = "stream-checker";

std::int64_t monotonicNanos(Clock::time_point time) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count();
}

// Messages go to standard error, which keeps standard output to the summary, the arrival lines and
// the help text.
void complain(const std::string& message) { std::cerr << programName << ": " << message << '\n'; }

// Writes the requested pictures as they are decoded and keeps the last one.
class PictureSaver {
public:
  // Holds a reference, so the options must outlive the saver.
  explicit PictureSaver(const CheckerOptions& options) : options_(options) {}

  void take(const DecodedPicture& picture) {
    // The search goes on after a match, as the same picture may be requested under several file
    // names.
    for (const auto& request : options_.pngPictures) {
      if (request.pictureIndex == picture.index) {
        save(picture, request.path);
      }
    }
    if (options_.pngLast) {
      // Which picture is last is known only at the end of the stream, so each one replaces the one
      // before and lets go of its pixels.
      last_ = picture;
    }
  }

  // Writes the last picture and reports requests that found no picture.
  // Returns whether every requested file was written.
  bool finish(std::size_t decodedPictures) {
    for (const auto& request : options_.pngPictures) {
      // Indices start at 0: with 5 decoded pictures, 4 is the highest that can be written and 5 is
      // reported.
      if (request.pictureIndex >= decodedPictures) {
        fail("picture " + std::to_string(request.pictureIndex) + " was not decoded (" +
             std::to_string(decodedPictures) + " pictures); " + request.path + " not written");
      }
    }
    if (options_.pngLast) {
      if (last_) {
        save(*last_, *options_.pngLast);
      } else {
        fail("no picture was decoded; " + *options_.pngLast + " not written");
      }
    }
    return ok_;
  }

private:
  void save(const DecodedPicture& picture, const std::string& path) {
    // A picture that cannot be converted or written is reported and noted, but the exception stops
    // here so that checking the stream continues.
    try {
      writePng(RgbImage::fromFrame(*picture.frame), path);
    } catch (const std::exception& error) {
      fail(error.what());
    }
  }

  void fail(const std::string& message) {
    complain(message);
    // Never set back to true, so a single failure is enough to make the exit status 1.
    ok_ = false;
  }

  const CheckerOptions& options_;
  std::optional<DecodedPicture> last_;
  bool ok_ = true;
};

// Notes when each h264 message arrived: a line at once for people, a list
// in the summary for programs.
class ArrivalLog {
public:
  explicit ArrivalLog(bool live) : live_(live) {}

  void take(const MessageInfo& message) {
    // Messages without a timestamp are left out, which also makes the dereferences below valid.
    if (!message.timestampMicros) {
      return;
    }
    const std::int64_t nanos = monotonicNanos(message.arrival);
    if (live_) {
      // std::endl flushes each line, so a reader on a pipe sees it on arrival and not when a
      // buffer fills.
      std::cout << "arrival: frame " << message.frameIndex << " timestamp " << *message.timestampMicros << " us key "
                << (message.keyFrame ? 1 : 0) << " at " << nanos << " ns" << std::endl;
    }
    arrivals_.push_back({{"frame", message.frameIndex},
                         {"timestampMicros", *message.timestampMicros},
                         {"keyFrame", message.keyFrame},
                         {"arrivalNanos", nanos}});
  }

  const nlohmann::json& arrivals() const { return arrivals_; }

private:
  bool live_;
  nlohmann::json arrivals_ = nlohmann::json::array();
};

// Feeds the whole input to the checker, stamping each piece with the time
// it was read. Returns false after a read error (already reported).
bool readStream(int fd, const std::string& name, StreamChecker& checker) {
  // The buffer is reused for every read, so bytes passed to consume are overwritten by the next
  // round.
  std::vector<std::uint8_t> buffer(1 << 20);
  for (;;) {
    const ssize_t count = ::read(fd, buffer.data(), buffer.size());
    // Taken before consume, so the time spent on checking this piece does not count towards its
    // arrival.
    const auto arrival = Clock::now();
    if (count == 0) {
      return true;
    }
    if (count < 0) {
      // A signal interrupted the read before any data came; it is simply tried again.
      if (errno == EINTR) {
        continue;
      }
      complain("cannot read " + name + ": " + std::strerror(errno));
      return false;
    }
    checker.consume(std::span(buffer.data(), static_cast<std::size_t>(count)), arrival);
  }
}

int openInput(const std::string& input) {
  if (input == "-") {
    return STDIN_FILENO;
  }
  return ::open(input.c_str(), O_RDONLY | O_CLOEXEC);
}

int run(const CheckerOptions& options) {
  const int fd = openInput(options.input);
  if (fd < 0) {
    complain("cannot open " + options.input + ": " + std::strerror(errno));
    return 2;
  }
  StreamChecker checker;
  PictureSaver saver(options);
  // Live lines would break the promise of a single line of JSON, so with --json the arrivals
  // appear only inside the summary.
  ArrivalLog arrivals(options.timing && !options.json);
  // The callbacks are set before the first read so that no picture or message goes by unseen.
  checker.onPicture([&](const DecodedPicture& picture) { saver.take(picture); });
  if (options.timing) {
    checker.onMessage([&](const MessageInfo& message) { arrivals.take(message); });
  }
  const bool readAll = readStream(fd, options.input == "-" ? "standard input" : options.input, checker);
  // Runs even after a read error, so what did arrive is still summarised. The saver comes next
  // because it needs the final picture count.
  const StreamReport& report = checker.finish();
  const bool saved = saver.finish(report.decodedFrames);

  if (options.json) {
    auto summary = report.toJson();
    if (options.timing) {
      summary["arrivals"] = arrivals.arrivals();
    }
    // An indent of -1 keeps everything on one line. The replace handler substitutes invalid UTF-8,
    // such as from an odd file name in a message, where the default would throw.
    std::cout << summary.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
  } else {
    std::cout << report.text();
  }
  std::cout.flush();
  // Success takes all three: the input read to its end, every requested PNG written and the report
  // passed.
  return readAll && saved && report.passed() ? 0 : 1;
}

int runCommandLine(int argc, char** argv) {
  // Skips the program name. The views point into argv, which lasts as long as the program.
  const std::vector<std::string_view> arguments(argv + 1, argv + argc);
  CheckerOptions options;
  try {
    options = CheckerOptions::parse(arguments);
  } catch (const UsageError& error) {
    complain(error.what());
    std::cerr << checkerUsage;
    return 2;
  }
  // Answered before any input is opened. Help that was asked for goes to standard output with
  // status 0, while the same text after a usage error goes to standard error with status 2.
  if (options.help) {
    std::cout << checkerUsage;
    return 0;
  }
  // Decoder diagnostics that matter come back as decode errors in the summary.
  av_log_set_level(AV_LOG_ERROR);
  try {
    return run(options);
  } catch (const std::exception& error) {
    // Keeps an exception from ending the program through std::terminate; it becomes a message and
    // status 1.
    complain(error.what());
    return 1;
  }
}

} // namespace
} // namespace vemra::checker

int main(int argc, char** argv) { return vemra::checker::runCommandLine(argc, argv); }
