#include "helper/simulator_boot.hpp"

#include "support/fake_simulator_library.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace vemra;

namespace {

constexpr const char* udid = "5A1E0C3B-0000-4000-8000-000000000001";

struct Launchd {
  std::int32_t pid;
  std::string argument;
  std::optional<platform::ProcessStartTime> started;
};

} // namespace

TEST(SimulatorBootTest, IsTheNewestLaunchdSimNamingTheSimulatorWithItsStartTime) {
  const platform::ProcessStartTime early{100, 5};
  const platform::ProcessStartTime late{200, 7};
  const std::string ours = std::string("launchd_sim /devices/") + udid + "/data/var/run/launchd_bootstrap.plist";
  struct Case {
    const char* name;
    std::vector<Launchd> running;
    std::optional<SimulatorBoot> boot;
  };
  const Case cases[] = {
      {"none runs", {}, std::nullopt},
      {"only another simulator's", {{40, "launchd_sim /devices/OTHER", early}}, std::nullopt},
      {"ours", {{40, ours, early}}, SimulatorBoot{40, early}},
      {"ours, its start unreadable", {{40, ours, std::nullopt}}, SimulatorBoot{40, std::nullopt}},
      {"the newest of two of ours", {{40, ours, early}, {41, ours, late}, {39, ours, early}}, SimulatorBoot{41, late}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::FakeProcessTable processes;
    for (const Launchd& launchd : c.running) {
      processes.addProcess("launchd_sim", {launchd.pid, {"launchd_sim", launchd.argument}});
      processes.setStartTime(launchd.pid, launchd.started);
    }
    processes.addProcess("other", {50, {"other", udid}});
    EXPECT_EQ(SimulatorBoot::current(processes, udid), c.boot);
  }
}
