// What recording costs beside streaming: vemra-sim-record records an
// animated virtual 1170x2532 phone at 60 fps, at full size and at --max-side
// 1280, through its own helper; over a window of 20 s after a warm-up, the
// CPU time of the recorder's process and of its helper's are read from
// /proc (in clock ticks, which a long window evens out). Goal: the recorder
// under 2 % of the helper's CPU.
#include "support/child_process.hpp"
#include "support/process_usage.hpp"
#include "support/running_child.hpp"
#include "support/virtual_device_set.hpp"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <stdexcept>
#include <string>
#include <thread>

using namespace vemra;
using namespace std::chrono_literals;

namespace {

constexpr auto warmUp = 3s;
constexpr auto window = 20s;
constexpr double goalPercent = 2;

std::string loadAverage() {
  std::ifstream file("/proc/loadavg");
  std::string one, five, fifteen;
  file >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

// The recorder's one child: its helper.
pid_t helperOf(pid_t recorder) {
  std::ifstream file("/proc/" + std::to_string(recorder) + "/task/" + std::to_string(recorder) + "/children");
  pid_t child = -1;
  file >> child;
  return child;
}

void measure(const std::string& udid, const std::filesystem::path& folder, const std::vector<std::string>& size) {
  const std::string output = (folder / "bench.mp4").string();
  std::vector<std::string> argv{test::binary("vemra-sim-record"), "--udid", udid, "--output", output, "--fps", "60"};
  argv.insert(argv.end(), size.begin(), size.end());
  test::RunningChild recorder(argv);
  if (!test::eventually([&] { return std::filesystem::exists(output) && std::filesystem::file_size(output) > 0; }))
    throw std::runtime_error("the recording did not start: " + recorder.err());
  std::this_thread::sleep_for(warmUp);
  const pid_t helper = helperOf(recorder.pid());
  const double recorderBefore = test::cpuSecondsOf(recorder.pid());
  const double helperBefore = test::cpuSecondsOf(helper);
  std::this_thread::sleep_for(window);
  const double recorderCpu = test::cpuSecondsOf(recorder.pid()) - recorderBefore;
  const double helperCpu = test::cpuSecondsOf(helper) - helperBefore;
  recorder.signal(SIGINT);
  if (recorder.waitForExit(60s) != 0) throw std::runtime_error("the recorder failed: " + recorder.err());

  std::smatch match;
  const std::string err = recorder.err();
  std::regex_search(err, match, std::regex(R"(recorded ([0-9.]+) s, ([0-9]+) frames, ([0-9.]+) MB)"));
  const double seconds = match.empty() ? 0 : std::stod(match[1]);
  const double frames = match.empty() ? 0 : std::stod(match[2]);
  const double percent = helperCpu > 0 ? 100 * recorderCpu / helperCpu : 0;
  const double perSecond = 1000 / std::chrono::duration<double>(window).count();
  std::printf("%-14s %8.1f fps %10.2f ms/s %10.1f ms/s %8.2f %%%s\n", size.empty() ? "full size" : "--max-side 1280",
              seconds > 0 ? frames / seconds : 0, recorderCpu * perSecond, helperCpu * perSecond, percent,
              percent < goalPercent ? "" : "  MISSED");
  std::filesystem::remove(output);
}

} // namespace

int main() {
  try {
    test::VirtualDeviceSet devices;
    const std::string udid = devices.createBooted({.animate = true});
    std::printf("load average before: %s\n", loadAverage().c_str());
    std::printf("recording at 60 fps, CPU over %lld s (goal: recorder < %.0f %% of its helper)\n",
                static_cast<long long>(std::chrono::seconds(window).count()), goalPercent);
    std::printf("%-14s %12s %15s %15s %10s\n", "", "frames", "recorder CPU", "helper CPU", "ratio");
    measure(udid, devices.folder(), {});
    measure(udid, devices.folder(), {"--max-side", "1280"});
    std::printf("load average after: %s\n", loadAverage().c_str());
    return 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "record_bench: %s\n", error.what());
    return 1;
  }
}
