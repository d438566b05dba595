/*
 * Checks that LogSink takes lines without waiting for its descriptor, and that LogBudget lets a
 * few lines through per interval and counts the rest. The sink writes to a pipe that the test
 * reads when it chooses; the budget is handed its time points, so no test waits out the 5 seconds.
 */
#include "viewer/log.hpp"

#include "support/pipe.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace vemra::viewer {
namespace {

using namespace std::chrono_literals;

// A standard error that nobody reads (a full pipe) costs the caller nothing:
// lines beyond the sink's capacity are dropped and counted, and the count is
// written once the pipe is read again.
TEST(LogSinkTest, AFullDescriptorNeverHoldsUpTheWriterAndTheDroppedLinesAreCountedOnceItDrains) {
  test::Pipe pipe(4096);
  LogSink sink(pipe.write, 64 * 1024);
  const std::string line(99, 'x');
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 20000; ++i) sink.write(line + "\n");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 500ms);
  // 4096 bytes of pipe and 64 KiB of sink hold about 696 lines of 100 bytes, so some 19300 of the
  // 20000 are dropped.
  EXPECT_GT(sink.dropped(), 15000u);
  EXPECT_LT(sink.dropped(), 20000u);

  std::string text;
  for (auto deadline = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < deadline;) {
    text += pipe.available();
    // Reading and flushing take turns, since the sink can write on only after a read has made
    // room.
    if (sink.flush(10ms) && text.find("dropped") != std::string::npos) break;
  }
  text += pipe.available();
  const std::string said =
      "[vemra-sim-viewer] warn: " + std::to_string(sink.dropped()) +
      " log lines were dropped while standard error did not take them.\n";
  ASSERT_GE(text.size(), said.size());
  EXPECT_EQ(text.substr(text.size() - said.size()), said);
  // Every line was either written whole or counted as dropped.
  EXPECT_EQ(text.size() - said.size(), (20000 - sink.dropped()) * 100);
}

TEST(LogSinkTest, LinesAreWrittenWholeAndInOrder) {
  test::Pipe pipe;
  {
    LogSink sink(pipe.write);
    sink.write("one\n");
    sink.write("two\n");
    EXPECT_TRUE(sink.flush(5000ms));
  }
  EXPECT_EQ(pipe.available(), "one\ntwo\n");
}

TEST(LogBudgetTest, TheFirstLinesOfEachIntervalAreWrittenAndTheOthersCountedOnce) {
  LogBudget budget(3, 5s);
  const auto start = LogBudget::Clock::now();
  std::size_t heldBack = 99;
  int written = 0;
  // 100000 microseconds are 0.1 s, well inside the first interval.
  for (int i = 0; i < 100000; ++i) {
    written += budget.take(start + std::chrono::microseconds(i), heldBack);
    ASSERT_EQ(heldBack, 0u);
  }
  EXPECT_EQ(written, 3);
  EXPECT_EQ(budget.heldBack(), 99997u);
  EXPECT_TRUE(budget.take(start + 5s, heldBack));
  EXPECT_EQ(heldBack, 99997u);
  EXPECT_EQ(budget.heldBack(), 0u);
  // The take before used one of the new interval's three: two more succeed here and the last
  // fails, which leaves one held back.
  EXPECT_FALSE(budget.take(start + 5s, heldBack) && budget.take(start + 5s, heldBack) &&
               budget.take(start + 5s, heldBack));
  EXPECT_EQ(budget.takeHeldBack(), 1u);
  EXPECT_EQ(budget.takeHeldBack(), 0u);
}

} // namespace
} // namespace vemra::viewer
