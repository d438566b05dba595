#include "helper/helper_error.hpp"
#include "helper/log.hpp"
#include "support/pipe.hpp"
#include "support/stderr_capture.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <fcntl.h>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace vemra;
using namespace std::chrono_literals;

using LogTest = vemra::test::StderrCapture;

TEST_F(LogTest, WritesOneLinePerCallWithLevelAndPrefix) {
  Log::info("");
  Log::warn("Input closed.");
  Log::error(HelperError("No simulator with id X.").what());
  Log::info("two\nlines");
  EXPECT_EQ(captured(), "[vemra-sim-helper] info: \n"
                        "[vemra-sim-helper] warn: Input closed.\n"
                        "[vemra-sim-helper] error: No simulator with id X.\n"
                        "[vemra-sim-helper] info: two\nlines\n");
}

TEST_F(LogTest, LinesFromManyThreadsNeverInterleave) {
  const std::string body(300, 'x');
  const std::string multiLine = "first\nsecond\nthird";
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) Log::warn(t % 2 ? body : multiLine);
    });
  }
  for (auto& thread : threads) thread.join();

  const std::string text = captured();
  const std::string bodyLine = "[vemra-sim-helper] warn: " + body + "\n";
  const std::string multiLines = "[vemra-sim-helper] warn: " + multiLine + "\n";
  std::size_t at = 0, lines = 0;
  while (at < text.size()) {
    if (text.compare(at, bodyLine.size(), bodyLine) == 0) {
      at += bodyLine.size();
    } else if (text.compare(at, multiLines.size(), multiLines) == 0) {
      at += multiLines.size();
    } else {
      FAIL() << "torn line at byte " << at;
    }
    ++lines;
  }
  EXPECT_EQ(lines, 8u * 200u);
}

namespace {

constexpr std::size_t page = PIPE_BUF; // a pipe's slot here

// Standard error sent into a pipe of four pages that nobody but the test
// reads, filled up with 'x'.
class LogToFullPipe : public testing::Test {
protected:
  LogToFullPipe() : pipe(4 * page) {
    fcntl(pipe.write, F_SETFL, fcntl(pipe.write, F_GETFL) | O_NONBLOCK);
    const std::string fill(page, 'x');
    while (::write(pipe.write, fill.data(), fill.size()) > 0) {}
    fcntl(pipe.write, F_SETFL, fcntl(pipe.write, F_GETFL) & ~O_NONBLOCK);
    saved_ = dup(STDERR_FILENO);
    dup2(pipe.write, STDERR_FILENO);
  }
  ~LogToFullPipe() override {
    dup2(saved_, STDERR_FILENO);
    close(saved_);
  }

  // Whether `logging` returns within a bound far beyond the log's own; if it
  // does not, the pipe is read until it does.
  bool returnsInTime(const std::function<void()>& logging) {
    auto done = std::async(std::launch::async, logging);
    if (done.wait_for(10s) == std::future_status::ready) return true;
    while (done.wait_for(10ms) != std::future_status::ready) pipe.available();
    return false;
  }

  test::Pipe pipe;

private:
  int saved_ = -1;
};

} // namespace

// Thirty lines would take thirty seconds if each waited its second. Lines
// stay whole: a line cut off when the pipe filled up is finished before the
// next one once the reader is back.
TEST_F(LogToFullPipe, ALineWaitsASecondAtMostAndLaterOnesDoNotWaitWhileNobodyReads) {
  EXPECT_TRUE(returnsInTime([] {
    for (int i = 0; i < 30; ++i) Log::info("lost");
  }));
  char firstPage[page];
  ASSERT_EQ(::read(pipe.read, firstPage, page), static_cast<ssize_t>(page));
  const std::string longMessage(2 * page, 'y');
  EXPECT_TRUE(returnsInTime([&] { Log::warn(longMessage); }));
  std::string text = pipe.available();
  Log::info("after");
  text += pipe.available();
  EXPECT_EQ(text, std::string(3 * page, 'x') + "[vemra-sim-helper] warn: " + longMessage +
                      "\n[vemra-sim-helper] info: after\n");
}

TEST(HelperError, ItsTextIsExactlyTheDescription) {
  const HelperError error("Missing --udid.\nusage");
  EXPECT_STREQ(error.what(), "Missing --udid.\nusage");
  EXPECT_EQ(error.description(), "Missing --udid.\nusage");
}
