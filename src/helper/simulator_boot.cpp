/*
 * Tells one boot of a simulator from another by finding its launchd_sim process and comparing
 * process number and start time.
 */
#include "helper/simulator_boot.hpp"

#include <algorithm>
#include <cstdlib>

namespace vemra {
namespace {

// Far above the wobble of one reading, far below the life of a boot that a
// stream attached to.
constexpr std::int64_t readingTolerance = 100'000; // microseconds

} // namespace

std::optional<SimulatorBoot> SimulatorBoot::current(const platform::ProcessTable& processes, const std::string& udid) {
  std::optional<std::int32_t> newest;
  for (const platform::ProcessInfo& process : processes.processesNamed("launchd_sim")) {
    const bool ours = std::any_of(process.arguments.begin(), process.arguments.end(),
                                  [&](const std::string& argument) { return argument.find(udid) != std::string::npos; });
    // The highest process number counts as the newest: of 410 and 523, 523 is kept.
    if (ours && (!newest || process.pid > *newest)) newest = process.pid;
  }
  if (!newest) return std::nullopt;
  return SimulatorBoot{.launchdPid = *newest, .started = processes.startTime(*newest)};
}

bool SimulatorBoot::sameAs(const SimulatorBoot& other) const {
  // A start time known on one side only makes the boots differ; known on neither, the process
  // number alone decides.
  if (launchdPid != other.launchdPid || started.has_value() != other.started.has_value()) return false;
  if (!started) return true;
  const auto micros = [](const platform::ProcessStartTime& time) { return time.seconds * 1'000'000 + time.microseconds; };
  // 12 s 950000 and 13 s 20000 are 70000 microseconds apart, so they match; a gap of exactly
  // 100000 does not.
  return std::abs(micros(*started) - micros(*other.started)) < readingTolerance;
}

} // namespace vemra
