/*
 * Checks how a simulator's boot is found in the process table and told apart from other boots. The
 * first test fills a fake table with launchd_sim processes and compares the pid and start time
 * that SimulatorBoot::current picks. The second compares pairs of boots directly through sameAs,
 * where the pid must match and the start times may differ only slightly.
 */
#include "helper/simulator_boot.hpp"

#include "support/fake_simulator_library.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace vemra;
using platform::ProcessStartTime;

namespace {

constexpr const char* udid = "5A1E0C3B-0000-4000-8000-000000000001";

struct Launchd {
  std::int32_t pid;
  std::string argument;
  std::optional<ProcessStartTime> started;
};

// Turns a start time into one number so that two optionals compare directly: {100, 5} becomes
// 100000005, and an unreadable time equals only another unreadable one.
std::optional<std::int64_t> micros(const std::optional<ProcessStartTime>& time) {
  if (!time) return std::nullopt;
  return time->seconds * 1'000'000 + time->microseconds;
}

} // namespace

TEST(SimulatorBootTest, IsTheNewestLaunchdSimNamingTheSimulatorWithItsStartTime) {
  const ProcessStartTime early{100, 5};
  const ProcessStartTime late{200, 7};
  const std::string ours = std::string("launchd_sim /devices/") + udid + "/data/var/run/launchd_bootstrap.plist";
  struct Case {
    const char* name;
    std::vector<Launchd> running;
    std::optional<Launchd> boot; // its pid and start
  };
  // In the last case the newest process stands between two older ones, so taking the first or the
  // last match would fail.
  const Case cases[] = {
      {"none runs", {}, std::nullopt},
      {"only another simulator's", {{40, "launchd_sim /devices/OTHER", early}}, std::nullopt},
      {"ours", {{40, ours, early}}, Launchd{40, "", early}},
      {"ours, its start unreadable", {{40, ours, std::nullopt}}, Launchd{40, "", std::nullopt}},
      {"the newest of two of ours", {{40, ours, early}, {41, ours, late}, {39, ours, early}}, Launchd{41, "", late}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::FakeProcessTable processes;
    for (const Launchd& launchd : c.running) {
      processes.addProcess("launchd_sim", {launchd.pid, {"launchd_sim", launchd.argument}});
      processes.setStartTime(launchd.pid, launchd.started);
    }
    // Names the simulator in its arguments but is no launchd_sim, so it must not be picked, even
    // when nothing else runs.
    processes.addProcess("other", {50, {"other", udid}});
    const auto boot = SimulatorBoot::current(processes, udid);
    // Ends the test on a mismatch, so past the next line both optionals hold a value.
    ASSERT_EQ(boot.has_value(), c.boot.has_value());
    if (!boot) continue;
    EXPECT_EQ(boot->launchdPid, c.boot->pid);
    EXPECT_EQ(micros(boot->started), micros(c.boot->started));
  }
}

// Two readings of one start may wobble, across a whole second too; a new
// process, or one started later under a reused number, is another boot,
// within the same whole second too.
TEST(SimulatorBootTest, TellsOneBootFromTheNextButNotOneReadingFromAnother) {
  const SimulatorBoot first{40, ProcessStartTime{100, 500'000}};
  struct Case {
    const char* name;
    SimulatorBoot one;
    SimulatorBoot other;
    bool same;
  };
  // The pair either side of a whole second is 13 microseconds apart, though its seconds differ;
  // the pair in the same second is 500000 apart.
  const Case cases[] = {
      {"read again, a little off", first, {40, ProcessStartTime{100, 500'013}}, true},
      {"read again, a little off the other way", first, {40, ProcessStartTime{100, 499'990}}, true},
      {"read again, either side of a whole second",
       {40, ProcessStartTime{100, 999'995}},
       {40, ProcessStartTime{101, 8}},
       true},
      {"another process", first, {41, ProcessStartTime{100, 500'000}}, false},
      {"the number reused a second later", first, {40, ProcessStartTime{101, 500'000}}, false},
      {"the number reused half a second later, in the same whole second",
       {40, ProcessStartTime{100, 200'000}},
       {40, ProcessStartTime{100, 700'000}},
       false},
      {"its start no longer readable", first, {40, std::nullopt}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.one.sameAs(c.other), c.same);
    // The answer must not depend on which boot is asked.
    EXPECT_EQ(c.other.sameAs(c.one), c.same);
  }
}
