/*
 * Runs DeviceLister against shell scripts that play the helper and compares the JSON each question
 * is answered with. answers() asks all its questions before the loop runs; the callbacks then
 * collect the answers, and the last one stops the loop.
 */
#include "viewer/device_lister.hpp"

#include "support/fake_helper.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

namespace vemra::viewer {
namespace {

using namespace std::chrono_literals;

using test::FakeHelper;

// The answers to `asks` questions asked at once, once all came (or after 30 s).
std::vector<nlohmann::json> answers(const FakeHelper& helper, int asks) {
  // Declared before the lister, so that it outlives what works on its executor.
  net::io_context io(1);
  DeviceLister lister(io.get_executor(), helper.path());
  std::vector<nlohmann::json> got;
  for (int i = 0; i < asks; ++i) {
    lister.list([&](nlohmann::json answer) {
      got.push_back(std::move(answer));
      if (static_cast<int>(got.size()) == asks) io.stop();
    });
  }
  // If an answer is missing, the result comes back short and the caller's comparison fails.
  io.run_for(30s);
  return got;
}

// The helper's error arrives without its "[vemra-sim-helper] error: " prefix, and broken JSON
// counts as no list even when the exit status is 0.
TEST(DeviceListerTest, PassesTheListOnOrSaysWhyThereIsNone) {
  const struct {
    std::string what;
    std::string script;
    nlohmann::json answer;
  } cases[] = {
      {"a list",
       R"(echo '{"devices":[{"name":"A","state":"Shutdown","udid":"1"}]}')",
       {{"devices", {{{"name", "A"}, {"state", "Shutdown"}, {"udid", "1"}}}}}},
      {"the helper's error",
       "echo '[vemra-sim-helper] error: Could not load.' >&2; exit 1",
       {{"error", "Could not load."}}},
      {"nothing said", "exit 3", {{"error", "The helper's list exited with status 3 without a list."}}},
      {"not a list", "echo '{\"devices\"'", {{"error", "The helper's list exited with status 0 without a list."}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(answers(FakeHelper(c.script), 1), std::vector<nlohmann::json>{c.answer});
  }
}

TEST(DeviceListerTest, QuestionsAskedTogetherShareOneListing) {
  // Each run of the script adds a line to the file, so a single "run" after three answers shows
  // that it was started once.
  const FakeHelper helper("echo run >>\"$(dirname \"$0\")/runs\"; sleep 0.2; echo '{\"devices\":[]}'");
  const nlohmann::json empty{{"devices", nlohmann::json::array()}};
  EXPECT_EQ(answers(helper, 3), std::vector<nlohmann::json>(3, empty));
  std::ifstream runs(helper.runs());
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(runs), {}), "run\n");
}

// A helper that never ends is not waited for past the deadline.
TEST(DeviceListerTest, AListingThatHangsIsAnsweredAtTheDeadline) {
  // exec puts sleep in the shell's place, so ending the started process leaves no child behind.
  const FakeHelper helper("exec sleep 60");
  const nlohmann::json late{{"error", "The simulators were not listed within 3 seconds."}};
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(answers(helper, 1), std::vector<nlohmann::json>{late});
  // Leaves a slow machine ample time beyond the 3 seconds, yet stays below the 30 at which
  // answers() gives up.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 25s);
}

} // namespace
} // namespace vemra::viewer
