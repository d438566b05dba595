// Round trips through the simulator library to a booted virtual device
// (1170x2532 at scale 3):
// a HID send until the device acknowledges it, and a change of the screen
// until the damage callback runs on the consumer's queue. Each reports the
// median and 99th percentile over 1,000 events.
#include "percentile.hpp"
#include "platform/sim/sim_simulator_library.hpp"
#include "platform/sim/sim_surface.hpp"
#include "support/virtual_device_set.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace {

using namespace vemra::platform;

// A booted 1170x2532 phone at scale 3 in a device set of its own.
struct BootedDevice {
  vemra::test::VirtualDeviceSet set;
  const std::string udid = set.createBooted({.name = "Bench Phone"});
};

void reportPercentiles(benchmark::State& state, const std::vector<double>& micros) {
  state.counters["median_us"] = vemra::bench::percentile(micros, 50);
  state.counters["p99_us"] = vemra::bench::percentile(micros, 99);
}

SimulatorRef bootedSimulator(SimulatorLibrary& library, SystemLogger& logger, const std::string& udid) {
  library.loadFrameworks(logger);
  return library.createControl(logger)->simulator(udid);
}

// Arg 0: touches, which the device plays and then redraws its screen for
// (the next send waits for that drawing); arg 1: empty delays, which it only
// journals, leaving the library's and the socket's own round trip.
void HidSendRoundTrip(benchmark::State& state) {
  const bool touches = state.range(0) == 0;
  BootedDevice device;
  sim::SimSimulatorLibrary library;
  const auto logger = library.createLogger(false, false);
  const auto hid = bootedSimulator(library, *logger, device.udid)->connectHID();
  std::vector<double> micros;
  bool down = true;
  for (auto _ : state) {
    const HidEvent event = touches ? HidEvent{HidEvent::Touch{down ? HidDirection::down : HidDirection::up, {100, 200}}}
                                   : HidEvent{HidEvent::Delay{0}};
    down = !down;
    const auto start = std::chrono::steady_clock::now();
    hid->send(event);
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    state.SetIterationTime(elapsed.count());
    micros.push_back(elapsed.count() * 1e6);
  }
  hid->disconnect();
  reportPercentiles(state, std::move(micros));
}
BENCHMARK(HidSendRoundTrip)->Arg(0)->Arg(1)->Iterations(1000)->UseManualTime()->Unit(benchmark::kMicrosecond);

// Wakes the benchmark when the damage callback ran, with the time it ran.
class DamageWaiter : public FramebufferConsumer {
public:
  void surfaceChanged(SurfaceRef) override {}
  void screenGone() override {}
  void damaged() override {
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard guard(lock_);
    last_ = now;
    ++count_;
    arrived_.notify_all();
  }
  std::chrono::steady_clock::time_point waitBeyond(int count) {
    std::unique_lock guard(lock_);
    arrived_.wait(guard, [&] { return count_ > count; });
    return last_;
  }
  int count() {
    std::lock_guard guard(lock_);
    return count_;
  }

private:
  std::mutex lock_;
  std::condition_variable arrived_;
  int count_ = 0;
  std::chrono::steady_clock::time_point last_;
};

std::chrono::steady_clock::time_point monotonicTime(std::uint64_t nanoseconds) {
  return std::chrono::steady_clock::time_point(std::chrono::nanoseconds(nanoseconds));
}

// From the device publishing a new seed (its own timestamp) to the damage
// callback running on the consumer's queue.
void SeedChangeToDamageCallback(benchmark::State& state) {
  BootedDevice device;
  sim::SimSimulatorLibrary library;
  const auto logger = library.createLogger(false, false);
  const auto simulator = bootedSimulator(library, *logger, device.udid);
  const auto framebuffer = simulator->mainScreenFramebuffer(*logger);
  const auto queue = std::make_shared<DispatchQueue>("vemra.bench.framebuffer");
  const auto waiter = std::make_shared<DamageWaiter>();
  const auto surface = std::dynamic_pointer_cast<sim::SimSurface>(framebuffer->attach(waiter, queue));
  if (!surface) {
    state.SkipWithError("no shared surface");
    return;
  }
  const auto hid = simulator->connectHID();
  std::vector<double> micros;
  bool down = true;
  for (auto _ : state) {
    const int before = waiter->count();
    hid->send({HidEvent::Touch{down ? HidDirection::down : HidDirection::up, {100, 200}}});
    down = !down;
    const auto called = waiter->waitBeyond(before);
    const std::chrono::duration<double> elapsed = called - monotonicTime(surface->shared().changedAtNanoseconds());
    state.SetIterationTime(elapsed.count());
    micros.push_back(elapsed.count() * 1e6);
  }
  framebuffer->detach(*waiter);
  hid->disconnect();
  reportPercentiles(state, std::move(micros));
}
BENCHMARK(SeedChangeToDamageCallback)->Iterations(1000)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace
