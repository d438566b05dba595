#include "helper/pasteboard_tool.hpp"

#include "helper/helper_error.hpp"
#include "support/stderr_capture.hpp"
#include "support/virtual_device_set.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <unistd.h>
#include <utility>
#include <vector>

using namespace vemra;
using namespace std::chrono_literals;

namespace {

// Tools made of shell scripts, each with a folder of its own for what it leaves behind.
class PasteboardToolTest : public test::StderrCapture {
protected:
  void SetUp() override {
    StderrCapture::SetUp();
    std::signal(SIGPIPE, SIG_IGN); // as the helper has it
    std::string pattern = (std::filesystem::temp_directory_path() / "vemra-pasteboard-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
  }
  void TearDown() override {
    std::filesystem::remove_all(folder_);
    StderrCapture::TearDown();
  }

  // A tool that runs `script` with the file `file` as $1.
  std::vector<std::string> script(const std::string& script, const std::string& file = "out") const {
    return {"/bin/sh", "-c", script, "sh", path(file)};
  }
  std::string path(const std::string& file) const { return (folder_ / file).string(); }
  std::string contents(const std::string& file) const {
    std::ifstream in(path(file), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  // The pid a tool wrote into `file`, once it has.
  pid_t pidIn(const std::string& file) const {
    EXPECT_TRUE(test::eventually([&] { return contents(file).ends_with("\n"); }));
    return std::atoi(contents(file).c_str());
  }
  static bool gone(pid_t pid) { return kill(pid, 0) != 0 && errno == ESRCH; }

  // The failure's text, or "" when the copy succeeded.
  static std::string failure(PasteboardTool& tool, std::string_view text) {
    try {
      tool.copy(text);
    } catch (const HelperError& error) {
      return error.description();
    }
    return "";
  }

private:
  std::filesystem::path folder_;
};

TEST_F(PasteboardToolTest, WritesTheWholeTextWhateverItsSize) {
  std::string large;
  while (large.size() < (1u << 20)) large += "héllo 日本語 👍🏽 ";
  for (const std::string& text : {std::string("héllo"), std::string("👍🏽"), large}) {
    PasteboardTool tool(script("cat >\"$1\""));
    EXPECT_EQ(failure(tool, text), "");
    EXPECT_EQ(contents("out"), text);
  }
}

TEST_F(PasteboardToolTest, RunsItsArgumentListAsGivenWithOnlyTheStandardDescriptors) {
  const std::string udid = "$(touch hacked); `touch hacked` \"'";
  // A descriptor the process leaves open to children must not reach the tool.
  constexpr int leftOpen = 200;
  ASSERT_EQ(::dup2(STDIN_FILENO, leftOpen), leftOpen);
  PasteboardTool tool({"/bin/sh", "-c", "cat >/dev/null; printf %s \"$1\" >\"$2\"; ls /proc/$$/fd >\"$3\"", "sh", udid,
                       path("argument"), path("descriptors")});
  EXPECT_EQ(failure(tool, "text"), "");
  ::close(leftOpen);
  EXPECT_EQ(contents("argument"), udid);
  EXPECT_FALSE(std::filesystem::exists(path("hacked")));
  const std::string descriptors = contents("descriptors");
  EXPECT_TRUE(descriptors.starts_with("0\n1\n")) << descriptors;
  EXPECT_EQ(descriptors.find("\n" + std::to_string(leftOpen) + "\n"), std::string::npos) << descriptors;
}

TEST_F(PasteboardToolTest, WhatTheToolPrintsGoesToStandardError) {
  PasteboardTool tool(script("cat >/dev/null; echo printed by the tool"));
  EXPECT_EQ(failure(tool, "text"), "");
  EXPECT_EQ(captured(), "printed by the tool\n");
}

TEST_F(PasteboardToolTest, EveryFailureIsDescribed) {
  std::string large(1u << 20, 'x'); // more than a pipe holds, so an unread tool breaks the write
  const struct {
    std::vector<std::string> command;
    std::string text;
    std::string failure;
  } cases[] = {
      {script("cat >/dev/null; exit 72"), "text", "simctl pbcopy exited with 72"},
      {script("exit 3"), large, "simctl pbcopy exited with 3"},
      {script("exit 0"), large, "simctl pbcopy exited before reading all of the text (Broken pipe)."},
      {script("kill -9 $$"), "text", "simctl pbcopy ended by signal 9 (Killed)"},
      {{path("missing-tool")}, "text", "Could not start simctl pbcopy (No such file or directory)."},
      {{}, "text", "Could not start simctl pbcopy (No such file or directory)."},
  };
  for (const auto& c : cases) {
    PasteboardTool tool(c.command);
    EXPECT_EQ(failure(tool, c.text), c.failure);
  }
}

TEST_F(PasteboardToolTest, AToolOverItsTimeLimitIsKilled) {
  PasteboardTool tool(script("echo $$ >\"$1\"; exec sleep 60", "pid"), 1s);
  EXPECT_EQ(failure(tool, "text"), "simctl pbcopy did not finish within 1 s.");
  EXPECT_TRUE(gone(pidIn("pid")));
}

// The ten seconds hold for the whole copy, whether the text waits in the
// pipe or the write itself is held up by a tool that does not read. Both
// run at once, so the limit is waited for once.
TEST_F(PasteboardToolTest, TheDefaultLimitBoundsACopyToAToolThatDoesNotRead) {
  const struct {
    const char* name;
    std::string text;
    std::string pidFile;
  } cases[] = {{"4 bytes", "text", "pid-small"}, {"1 MiB", std::string(1u << 20, 'x'), "pid-large"}};
  std::vector<std::future<std::pair<std::string, std::chrono::steady_clock::duration>>> copies;
  for (const auto& c : cases) {
    copies.push_back(std::async(std::launch::async, [&] {
      PasteboardTool tool(script("echo $$ >\"$1\"; exec sleep 60", c.pidFile));
      const auto start = std::chrono::steady_clock::now();
      std::string text = failure(tool, c.text);
      return std::pair{std::move(text), std::chrono::steady_clock::now() - start};
    }));
  }
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    const auto [text, elapsed] = copies[i].get();
    EXPECT_EQ(text, "simctl pbcopy did not finish within 10 s.");
    // A slow machine's delays and the kill's wait stay well short of a
    // second ten seconds.
    EXPECT_GE(elapsed, 10s);
    EXPECT_LT(elapsed, 15s);
    EXPECT_TRUE(gone(pidIn(cases[i].pidFile)));
  }
}

TEST_F(PasteboardToolTest, StopEndsTheCopyInFlightAndRefusesTheNext) {
  PasteboardTool tool(script("echo $$ >\"$1\"; exec sleep 60", "pid"));
  auto copy = std::async(std::launch::async, [&] { return failure(tool, "text"); });
  const pid_t pid = pidIn("pid");
  tool.stop();
  ASSERT_EQ(copy.wait_for(5s), std::future_status::ready) << "the copy waits for the tool";
  EXPECT_EQ(copy.get(), "simctl pbcopy was stopped: the stream is ending.");
  EXPECT_TRUE(test::eventually([&] { return gone(pid); }));
  EXPECT_EQ(failure(tool, "text"), "simctl pbcopy was not started: the stream is ending.");
}

} // namespace
