#include "platform/sim/proc_process_table.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <optional>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace vemra::platform::sim {
namespace {

using namespace std::chrono_literals;

std::int64_t micros(const ProcessStartTime& time) { return time.seconds * 1'000'000 + time.microseconds; }

double wallSeconds() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// A shell started under a name of its own (through a link named so), with a
// marker argument, that waits on a `sleep` child until it is killed.
class NamedProcess {
public:
  NamedProcess(const std::filesystem::path& folder, const std::string& name, const std::string& marker) {
    const auto link = folder / name;
    std::filesystem::create_symlink("/bin/sh", link);
    const std::string script = "sleep 600; :"; // the trailing command keeps sh from exec'ing sleep
    std::vector<std::string> argv{name, "-c", script, "sh", marker};
    std::vector<char*> raw;
    for (auto& arg : argv) raw.push_back(arg.data());
    raw.push_back(nullptr);
    // A process group of its own, so that the sleep goes with it.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    if (posix_spawn(&pid, link.c_str(), nullptr, &attributes, raw.data(), environ) != 0) pid = -1;
    posix_spawnattr_destroy(&attributes);
  }
  ~NamedProcess() {
    if (pid <= 0) return;
    kill(-pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  pid_t pid = -1;
};

class ProcProcessTableTest : public testing::Test {
protected:
  void SetUp() override {
    folder = std::filesystem::temp_directory_path() / ("vemra-proc-test-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
  }
  void TearDown() override { std::filesystem::remove_all(folder); }

  // Waits (generously) until the shell has started its sleep child.
  std::optional<std::int32_t> waitForChild(std::int32_t parent, std::string_view name) {
    for (int attempt = 0; attempt < 200; ++attempt) {
      if (auto child = table.childNamed(parent, name)) return child;
      std::this_thread::sleep_for(25ms);
    }
    return std::nullopt;
  }

  std::filesystem::path folder;
  ProcProcessTable table;
  // Unique per test process, so parallel runs do not see each other's.
  const std::string name = "vt" + std::to_string(getpid());
};

TEST_F(ProcProcessTableTest, FindsEveryProcessOfANameWithItsArguments) {
  NamedProcess first(folder, name, "udid-FIRST");
  ASSERT_GT(first.pid, 0);
  ASSERT_TRUE(waitForChild(first.pid, "sleep"));
  std::filesystem::remove(folder / name);
  NamedProcess second(folder, name, "udid-SECOND");
  ASSERT_GT(second.pid, 0);
  ASSERT_TRUE(waitForChild(second.pid, "sleep"));

  auto found = table.processesNamed(name);
  ASSERT_EQ(found.size(), 2u);
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.pid < b.pid; });
  const auto expectedFirst = first.pid < second.pid ? "udid-FIRST" : "udid-SECOND";
  EXPECT_EQ(found[0].pid, std::min(first.pid, second.pid));
  EXPECT_EQ(found[0].arguments, (std::vector<std::string>{name, "-c", "sleep 600; :", "sh", expectedFirst}));
  EXPECT_TRUE(table.processesNamed(name + "x").empty());
  EXPECT_TRUE(table.processesNamed("").empty());
}

TEST_F(ProcProcessTableTest, FindsOnlyDirectChildrenByName) {
  NamedProcess parent(folder, name, "marker");
  ASSERT_GT(parent.pid, 0);
  const auto child = waitForChild(parent.pid, "sleep");
  ASSERT_TRUE(child);
  EXPECT_NE(*child, parent.pid);
  EXPECT_FALSE(table.childNamed(parent.pid, "dtuhidd"));
  EXPECT_FALSE(table.childNamed(*child, "sleep"));
  // The grandparent (this test) has the shell as a child, not the sleep.
  EXPECT_EQ(table.childNamed(getpid(), name), parent.pid);
  EXPECT_FALSE(table.childNamed(getpid(), "sleep"));
}

TEST_F(ProcProcessTableTest, StartTimeIsTheWallClockTimeTheProcessStarted) {
  const double before = wallSeconds();
  NamedProcess process(folder, name, "marker");
  const double after = wallSeconds();
  ASSERT_GT(process.pid, 0);
  const auto start = table.startTime(process.pid);
  ASSERT_TRUE(start);
  EXPECT_GE(start->microseconds, 0);
  EXPECT_LT(start->microseconds, 1'000'000);
  const double started = static_cast<double>(start->seconds) + static_cast<double>(start->microseconds) / 1e6;
  // The kernel counts starts in clock ticks (10 ms here): allow two of them.
  EXPECT_GE(started, before - 0.02);
  EXPECT_LE(started, after + 0.02);

  const auto self = table.startTime(getpid());
  ASSERT_TRUE(self);
  EXPECT_LE(self->seconds, start->seconds);
}

// A wall clock set by NTP while a simulator runs moves none of its start
// times, so the running simulator never looks booted again; only a table
// made after the step counts from the stepped clock.
TEST_F(ProcProcessTableTest, AStepOfTheWallClockMovesNoStartTimeOfATableMadeBefore) {
  double step = 0;
  const auto steppable = [&step](clockid_t clock) {
    return ProcProcessTable::readClock(clock) + (clock == CLOCK_REALTIME ? step : 0.0);
  };
  const ProcProcessTable before(steppable);
  NamedProcess process(folder, name, "marker");
  ASSERT_GT(process.pid, 0);
  const auto first = before.startTime(process.pid);
  ASSERT_TRUE(first);
  for (const double by : {3600.0, -0.25, 0.0015}) {
    SCOPED_TRACE(by);
    step = by;
    const auto again = before.startTime(process.pid);
    ASSERT_TRUE(again);
    EXPECT_EQ(micros(*again), micros(*first));
    const auto after = ProcProcessTable(steppable).startTime(process.pid);
    ASSERT_TRUE(after);
    EXPECT_NEAR(static_cast<double>(micros(*after) - micros(*first)), by * 1e6, 1000);
  }
}

// A process that has ended but was not yet reaped is still in the table.
TEST_F(ProcProcessTableTest, AnEndedProcessNotYetReapedIsStillFoundWithItsStartTime) {
  NamedProcess process(folder, name, "marker");
  ASSERT_GT(process.pid, 0);
  const auto start = table.startTime(process.pid);
  ASSERT_TRUE(start);
  kill(process.pid, SIGKILL);
  siginfo_t ended{};
  ASSERT_EQ(waitid(P_PID, static_cast<id_t>(process.pid), &ended, WEXITED | WNOWAIT), 0); // not reaped
  const auto found = table.processesNamed(name);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].pid, process.pid);
  EXPECT_EQ(table.childNamed(getpid(), name), process.pid);
  const auto zombieStart = table.startTime(process.pid);
  ASSERT_TRUE(zombieStart);
  EXPECT_EQ(micros(*zombieStart), micros(*start));
}

TEST_F(ProcProcessTableTest, StartTimeOfAGoneOrInvalidProcessIsAbsent) {
  pid_t gone = -1;
  {
    NamedProcess process(folder, name, "marker");
    gone = process.pid;
  }
  EXPECT_FALSE(table.startTime(gone));
  EXPECT_FALSE(table.startTime(0));
  EXPECT_FALSE(table.startTime(-5));
}

// Processes come and go while the table reads /proc: one that ends between
// the opening of its files and their reading is left out, never thrown.
// Without the catch this throws within a few hundred scans on most runs.
TEST_F(ProcProcessTableTest, AProcessEndingWhileItIsReadIsLeftOut) {
  std::atomic<bool> done{false};
  std::thread churn([&] {
    while (!done) {
      const pid_t child = fork();
      if (child == 0) _exit(0);
      if (child > 0) waitpid(child, nullptr, 0);
    }
  });
  try {
    for (const auto end = std::chrono::steady_clock::now() + 2s; std::chrono::steady_clock::now() < end;) {
      table.processesNamed(name);
    }
  } catch (const std::exception& error) {
    ADD_FAILURE() << error.what();
  }
  done = true;
  churn.join();
}

} // namespace
} // namespace vemra::platform::sim
