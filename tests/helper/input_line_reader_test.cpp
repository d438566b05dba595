#include "core/input_command.hpp"
#include "helper/input_line_reader.hpp"
#include "support/pipe.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <functional>
#include <future>
#include <string>
#include <sys/ioctl.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace vemra;
using namespace std::chrono_literals;

namespace {

struct Read {
  std::vector<std::string> lines;
  std::vector<std::uint64_t> overlong; // the lengths reported
};

// What the reader finds in what `feed` writes into a pipe before closing it.
Read readAll(const std::function<void(int writeEnd)>& feed) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return {{"pipe failed"}, {}};
  std::thread writer([&, writeEnd = fds[1]] {
    feed(writeEnd);
    close(writeEnd);
  });
  Read read;
  InputLineReader reader(fds[0], [&](std::uint64_t length) { read.overlong.push_back(length); });
  while (auto line = reader.next()) read.lines.push_back(*line);
  writer.join();
  close(fds[0]);
  return read;
}

bool writeAll(int fd, std::string_view text) {
  return write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

// What the reader finds in `input`, written into a pipe in pieces of `piece` bytes.
Read readAll(const std::string& input, std::size_t piece) {
  return readAll([&](int writeEnd) {
    for (std::size_t at = 0; at < input.size(); at += piece) {
      if (!writeAll(writeEnd, std::string_view(input).substr(at, piece))) break;
    }
  });
}

// What the reader finds in `input` when no read holds the bytes on both sides of `at`.
Read readSplit(const std::string& input, std::size_t at) {
  return readAll([&](int writeEnd) {
    if (!writeAll(writeEnd, std::string_view(input).substr(0, at))) return;
    int waiting = 0;
    while (ioctl(writeEnd, FIONREAD, &waiting) == 0 && waiting > 0) std::this_thread::sleep_for(1ms);
    writeAll(writeEnd, std::string_view(input).substr(at));
  });
}

std::vector<std::string> linesOf(const std::string& input, std::size_t piece) {
  Read read = readAll(input, piece);
  EXPECT_EQ(read.overlong, std::vector<std::uint64_t>{});
  return read.lines;
}

} // namespace

TEST(InputLineReader, SplitsOnLineFeedAndCarriageReturnLineFeed) {
  const std::string longLine(70000, 'x'); // more than one read
  struct Case {
    std::string input;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"", {}},
      {"a\nb\n", {"a", "b"}},
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\nhalf", {"a", "half"}},
      {"\n\r\n\n", {"", "", ""}},
      {"a\rb\n\r", {"a\rb", "\r"}}, // a carriage return alone ends nothing
      {"a\r\r\n", {"a\r"}},
      {std::string("\0\xff\n", 3), {std::string("\0\xff", 2)}},
      {longLine + "\r\n" + longLine, {longLine, longLine}},
  };
  for (const Case& c : cases) {
    for (const std::size_t piece : {std::size_t{2}, std::size_t{5}, std::size_t{1} << 20}) {
      EXPECT_EQ(linesOf(c.input, piece), c.lines) << testing::PrintToString(c.input.substr(0, 20)) << " by " << piece;
    }
  }
}

TEST(InputLineReader, TrimsHorizontalWhiteSpaceOnly) {
  const std::pair<std::string, std::string> cases[] = {
      {"  {\"a\":1}\t ", "{\"a\":1}"},
      {" \t  ", ""},
      {"\xC2\xA0x\xE3\x80\x80", "x"},                     // no-break and ideographic spaces
      {"\xE2\x80\x80\xE2\x80\x8Ax y\xE2\x80\xAF", "x y"}, // en quad, hair space, narrow no-break space
      {"\rx\r", "\rx\r"},                                 // line breaks stay
      {"\xE2\x80\x8Bx", "\xE2\x80\x8Bx"},                 // a zero-width space is no space separator
      {"\xC2x", "\xC2x"},
  };
  for (const auto& [line, trimmed] : cases) {
    EXPECT_EQ(trimHorizontalWhitespace(line), trimmed) << testing::PrintToString(line);
  }
}

// Input, the lines it gives and the lengths of the lines skipped as too long.
struct LineCase {
  const char* name;
  std::string input;
  std::vector<std::string> lines;
  std::vector<std::uint64_t> overlong;
};

TEST(InputLineReader, SkipsALineLongerThanTheLimitAndReadsTheNextOne) {
  constexpr std::size_t limit = InputCommand::maxLineLength;
  const std::string longest(limit, 'x');
  const std::string huge(5 * limit + 3, 'y');
  const LineCase cases[] = {
      {"at the limit", "a\n" + longest + "\r\nb", {"a", longest, "b"}, {}},
      {"one byte over", longest + "z\r\nb\n", {"b"}, {limit + 1}},
      {"many times over, between two lines",
       "a\n" + huge + "\n" + huge + "\nb\n",
       {"a", "b"},
       {huge.size(), huge.size()}},
      {"over at the end without a line feed", "a\n" + huge, {"a"}, {huge.size()}},
  };
  for (const LineCase& c : cases) {
    for (const std::size_t piece : {std::size_t{4093}, std::size_t{1} << 20}) {
      SCOPED_TRACE(std::string(c.name) + " by " + std::to_string(piece));
      const Read read = readAll(c.input, piece);
      EXPECT_EQ(read.lines, c.lines);
      EXPECT_EQ(read.overlong, c.overlong);
    }
  }
}

// The limit leaves the line's end out, wherever the reads split the bytes
// around it.
TEST(InputLineReader, HoldsTheLimitHoweverReadsSplitTheLineEnd) {
  constexpr std::size_t limit = InputCommand::maxLineLength;
  const std::string longest(limit, 'x');
  const LineCase cases[] = {
      {"at the limit, LF", longest + "\nb\n", {longest, "b"}, {}},
      {"at the limit, CR LF", longest + "\r\nb\n", {longest, "b"}, {}},
      {"at the limit, the last byte a CR", longest.substr(1) + "\r\r\nb\n", {longest.substr(1) + "\r", "b"}, {}},
      {"at the limit, CR and the end of input", longest.substr(1) + "\r", {longest.substr(1) + "\r"}, {}},
      {"one byte over, LF", longest + "y\nb\n", {"b"}, {limit + 1}},
      {"one byte over, CR LF", longest + "y\r\nb\n", {"b"}, {limit + 1}},
      {"one byte over, the last byte a CR", longest + "\r\r\nb\n", {"b"}, {limit + 1}},
      {"one byte over, CR and the end of input", longest + "\r", {}, {limit + 1}},
  };
  for (const LineCase& c : cases) {
    for (std::size_t at = limit - 1; at <= std::min(c.input.size(), limit + 3); ++at) {
      SCOPED_TRACE(std::string(c.name) + ", split at " + std::to_string(at));
      const Read read = readSplit(c.input, at);
      EXPECT_EQ(read.lines, c.lines);
      EXPECT_EQ(read.overlong, c.overlong);
    }
  }
}

// A parent may hand over a non-blocking pipe: no input yet is no end of input.
TEST(InputLineReader, WaitsOnANonBlockingDescriptorUntilInputComes) {
  test::Pipe pipe;
  ASSERT_EQ(fcntl(pipe.read, F_SETFL, fcntl(pipe.read, F_GETFL) | O_NONBLOCK), 0);
  InputLineReader reader(pipe.read, [](std::uint64_t) {});
  auto line = std::async(std::launch::async, [&] { return reader.next(); });
  EXPECT_EQ(line.wait_for(100ms), std::future_status::timeout) << "still waiting for a line";
  ASSERT_EQ(write(pipe.write, "a\nb", 3), 3);
  EXPECT_EQ(line.get(), "a");
  line = std::async(std::launch::async, [&] { return reader.next(); });
  EXPECT_EQ(line.wait_for(100ms), std::future_status::timeout) << "a half line waits for its end";
  pipe.closeWrite();
  EXPECT_EQ(line.get(), "b");
  EXPECT_EQ(reader.next(), std::nullopt);
}
