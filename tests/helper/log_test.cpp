#include "helper/helper_error.hpp"
#include "helper/log.hpp"
#include "support/stderr_capture.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

using namespace vemra;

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

TEST(HelperError, ItsTextIsExactlyTheDescription) {
  const HelperError error("Missing --udid.\nusage");
  EXPECT_STREQ(error.what(), "Missing --udid.\nusage");
  EXPECT_EQ(error.description(), "Missing --udid.\nusage");
}
