// The one-shot commands end to end, as a parent runs them: the helper's
// whole process, from start to exit with its output read, against a booted
// virtual 1170x2532 phone at scale 3.
//
// - screenshot, in portrait and in landscape (the device turned), median of
//   10 runs, beside the peer in the same run: FFmpeg writing a PNG of the
//   same raw picture, as the device's surface holds it
//   (ffmpeg -f rawvideo -pix_fmt bgra -s 1170x2532 -i raw -frames:v 1 out.png).
//   Goal: at most a quarter of the peer's time, for at most 1.3 times its size.
// - probe of that device, median of 10 runs. Goal: under 50 ms.
#include "support/child_process.hpp"
#include "support/virtual_device_set.hpp"
#include "virtual-sim/device_client.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

using namespace vemra;

namespace {

constexpr int runs = 10;
constexpr double sizeGoal = 1.3;
constexpr double timeGoal = 0.25;
constexpr double probeGoalMs = 50;

struct Figure {
  double medianMs = 0;
  std::size_t bytes = 0;
};

// Runs the program `runs` times; the median wall time, and the size of what
// `output` reads after the last run.
template <class Output>
Figure measure(const std::vector<std::string>& argv, Output output) {
  std::vector<double> times;
  std::size_t bytes = 0;
  for (int run = 0; run < runs; ++run) {
    const auto start = std::chrono::steady_clock::now();
    const test::ChildResult result = test::runChild(argv);
    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    if (result.status != 0) throw std::runtime_error(argv[0] + " failed: " + result.err);
    bytes = output(result);
  }
  std::sort(times.begin(), times.end());
  return {(times[runs / 2 - 1] + times[runs / 2]) / 2, bytes};
}

// The device's screen as its surface holds it: BGRA rows, native portrait.
void writeRawPicture(const std::string& udid, const std::filesystem::path& path) {
  const auto device = virtual_sim::DeviceSet::fromEnvironment().find(udid);
  if (!device) throw std::runtime_error("no device " + udid);
  const auto client = virtual_sim::DeviceClient::connect(*device);
  const auto surface = client->attach({[](auto) {}, [](auto) {}});
  if (!surface) throw std::runtime_error("the device has no surface");
  {
    const auto reading = surface->lockForReading();
    std::ofstream raw(path, std::ios::binary);
    for (std::size_t y = 0; y < surface->height(); ++y) {
      raw.write(reinterpret_cast<const char*>(reading.pixels() + y * surface->bytesPerRow()), surface->width() * 4);
    }
  }
  client->detach();
}

std::string onPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string folders = path ? path : "/usr/bin";
  for (std::size_t start = 0; start <= folders.size();) {
    const std::size_t end = std::min(folders.find(':', start), folders.size());
    const std::filesystem::path candidate = std::filesystem::path(folders.substr(start, end - start)) / program;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  throw std::runtime_error(program + " is not on PATH");
}

void compareScreenshots(const char* name, const std::string& udid, const std::filesystem::path& folder) {
  const std::filesystem::path raw = folder / "raw", peerPng = folder / "peer.png";
  writeRawPicture(udid, raw);
  const Figure ours = measure({test::binary("vemra-sim-helper"), "screenshot", "--udid", udid},
                              [](const test::ChildResult& result) { return result.out.size(); });
  const Figure peer = measure({onPath("ffmpeg"), "-loglevel", "error", "-y", "-f", "rawvideo", "-pix_fmt", "bgra", "-s",
                               "1170x2532", "-i", raw, "-frames:v", "1", peerPng},
                              [&](const test::ChildResult&) { return std::filesystem::file_size(peerPng); });
  const double timeRatio = ours.medianMs / peer.medianMs;
  const double sizeRatio = static_cast<double>(ours.bytes) / static_cast<double>(peer.bytes);
  std::printf("  %-9s  ours %6.1f ms %7zu B | FFmpeg %6.1f ms %7zu B | time x%.2f (goal <= %.2f)%s, "
              "size x%.2f (goal <= %.1f)%s\n",
              name, ours.medianMs, ours.bytes, peer.medianMs, peer.bytes, timeRatio, timeGoal,
              timeRatio <= timeGoal ? "" : " MISSED", sizeRatio, sizeGoal, sizeRatio <= sizeGoal ? "" : " MISSED");
}

std::string loadAverage() {
  std::ifstream file("/proc/loadavg");
  std::string one, five, fifteen;
  file >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

} // namespace

int main() {
  try {
    test::VirtualDeviceSet devices;
    const std::string udid = devices.createBooted();
    std::printf("load average before: %s\n", loadAverage().c_str());
    std::printf("screenshot of a 1170x2532 screen, whole process, median of %d:\n", runs);
    compareScreenshots("portrait", udid, devices.folder());
    test::VirtualDeviceSet::tool({"rotate", udid, "3"}); // the interface turns landscape-right
    compareScreenshots("landscape", udid, devices.folder());

    const Figure probe = measure({test::binary("vemra-sim-helper"), "probe", "--udid", udid},
                                 [](const test::ChildResult& result) { return result.out.size(); });
    std::printf("probe --udid of a booted device, whole process, median of %d: %.1f ms (goal < %.0f ms)%s\n", runs,
                probe.medianMs, probeGoalMs, probe.medianMs < probeGoalMs ? "" : " MISSED");
    std::printf("load average after: %s\n", loadAverage().c_str());
    return 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "one_shot_bench: %s\n", error.what());
    return 1;
  }
}
