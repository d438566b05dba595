/*
 * Starts short and long sleeps through HelperRuns with a limit of two, running the io_context by
 * hand on the test's own thread.
 */
#include "viewer/helper_runs.hpp"

#include "support/fake_helper.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace vemra::viewer {
namespace {

using namespace std::chrono_literals;

TEST(HelperRunsTest, RunsAtMostItsFewAtOnceFreesAPlaceWhenOneEndsAndStopsTheRestUnanswered) {
  // The argument is the sleep in seconds: "60" outlasts both 20 s waits below, so such a run
  // cannot finish by itself here.
  const test::FakeHelper helper("exec sleep \"$1\"");
  net::io_context io(1);
  HelperRuns runs(io.get_executor(), helper.path(), 2);
  std::vector<std::string> ended;
  const auto done = [&](const HelperRun::Outcome& outcome) { ended.push_back(outcome.status); };
  EXPECT_TRUE(runs.start({"0"}, 10s, done));
  EXPECT_TRUE(runs.start({"60"}, 10s, done));
  EXPECT_FALSE(runs.start({"60"}, 10s, done));
  EXPECT_EQ(runs.running(), 2u);
  // Each turn blocks for 100 ms at most, so the deadline is checked even when no handler is ready.
  for (const auto giveUp = std::chrono::steady_clock::now() + 20s;
       ended.empty() && std::chrono::steady_clock::now() < giveUp;)
    io.run_one_for(100ms);
  EXPECT_EQ(ended, std::vector<std::string>{"exited with status 0"});
  EXPECT_EQ(runs.running(), 1u);
  EXPECT_TRUE(runs.start({"60"}, 10s, done));

  runs.stop();
  EXPECT_EQ(runs.running(), 0u);
  io.run_for(20s); // until the stopped helpers are reaped
  // Still one: the two stopped runs never called done.
  EXPECT_EQ(ended.size(), 1u);
}

} // namespace
} // namespace vemra::viewer
