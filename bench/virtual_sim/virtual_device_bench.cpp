// The virtual device's own costs, against a device booted by virtual-sim in a
// temporary device set: seed change to damage notice, HID send round trip
// (median and 99th percentile over 1,000 events), and the CPU of a still device.
#include "support/process_usage.hpp"
#include "support/virtual_device_set.hpp"
#include "virtual-sim/device_client.hpp"
#include "virtual-sim/device_set.hpp"
#include "virtual-sim/shared_surface.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace vemra::virtual_sim;
using Direction = HidEvent::Direction;
constexpr int eventCount = 1000;

// A booted 1170x2532 phone at scale 3 in a device set of its own.
class BootedDevice {
public:
  const DeviceRecord& record() const { return record_; }

private:
  vemra::test::VirtualDeviceSet set_;
  DeviceRecord record_ = set_.record(set_.createBooted({.name = "Bench Phone"}));
};

void reportPercentiles(benchmark::State& state, std::vector<double> microseconds) {
  std::sort(microseconds.begin(), microseconds.end());
  state.counters["median_us"] = microseconds[microseconds.size() / 2];
  state.counters["p99_us"] = microseconds[microseconds.size() * 99 / 100];
  state.counters["max_us"] = microseconds.back();
}

// Touch down and up in turn, so every event changes the picture.
HidEvent touchNumber(int i) { return HidEvent::touch(i % 2 == 0 ? Direction::down : Direction::up, 100, 200); }

void BM_HidSendRoundTrip(benchmark::State& state) {
  BootedDevice device;
  auto client = DeviceClient::connect(device.record());
  client->connectHid();
  std::vector<double> latencies;
  for (auto _ : state) {
    for (int i = 0; i < eventCount; ++i) {
      const auto start = std::chrono::steady_clock::now();
      client->sendHid(touchNumber(i));
      latencies.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
  }
  reportPercentiles(state, latencies);
}
BENCHMARK(BM_HidSendRoundTrip)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_SeedChangeToDamageNotice(benchmark::State& state) {
  BootedDevice device;
  auto client = DeviceClient::connect(device.record());
  std::mutex mutex;
  std::condition_variable noticed;
  std::vector<double> latencies;
  std::shared_ptr<SharedSurface> surface;
  surface = client->attach(
      {{}, [&](std::uint32_t) {
         timespec now{};
         ::clock_gettime(CLOCK_MONOTONIC, &now);
         const auto nanoseconds = static_cast<std::uint64_t>(now.tv_sec) * 1'000'000'000u + now.tv_nsec;
         std::lock_guard lock(mutex);
         latencies.push_back(static_cast<double>(nanoseconds - surface->changedAtNanoseconds()) / 1000.0);
         noticed.notify_all();
       }});
  // Events come from a second connection, as the helper's input driver does.
  auto input = DeviceClient::connect(device.record());
  input->connectHid();
  for (auto _ : state) {
    for (int i = 0; i < eventCount; ++i) {
      input->sendHid(touchNumber(i));
      std::unique_lock lock(mutex);
      noticed.wait(lock, [&] { return latencies.size() == static_cast<std::size_t>(i + 1); });
    }
  }
  client->detach();
  reportPercentiles(state, latencies);
}
BENCHMARK(BM_SeedChangeToDamageNotice)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_StillDeviceCpu(benchmark::State& state) {
  BootedDevice device;
  const pid_t pid = device.record().processId().value();
  // Attached and connected, as during a stream, but nothing happens.
  auto client = DeviceClient::connect(device.record());
  client->attach({{}, [](std::uint32_t) {}});
  client->connectHid();
  constexpr double seconds = 10;
  double percent = 0;
  for (auto _ : state) {
    const double before = vemra::test::cpuSecondsOf(pid);
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    percent = 100.0 * (vemra::test::cpuSecondsOf(pid) - before) / seconds;
  }
  state.counters["cpu_percent_of_a_core"] = percent;
}
BENCHMARK(BM_StillDeviceCpu)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
