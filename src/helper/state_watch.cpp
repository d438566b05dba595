#include "helper/state_watch.hpp"

#include "helper/simulator_access.hpp"

#include <chrono>
#include <utility>

namespace vemra {
namespace {

using namespace std::chrono_literals;

// The first look comes one period after the start.
constexpr TimerSchedule looks{.firstAfter = 2s, .period = 2s};

bool stillRunning(const platform::Simulator& simulator, const std::optional<SimulatorBoot>& boot) {
  if (simulator.state() != platform::SimulatorState::booted) return false;
  if (!boot) return true;
  const auto now = SimulatorBoot::current(SimulatorAccess::frameworks().library().processTable(), simulator.udid());
  return now && now->sameAs(*boot);
}

} // namespace

StateWatch::StateWatch(platform::SimulatorRef simulator, std::optional<SimulatorBoot> boot,
                       std::function<void()> onGone)
    : looks_("vemra.sim-helper.state", looks,
             [simulator = std::move(simulator), boot = std::move(boot), onGone = std::move(onGone)] {
               if (!stillRunning(*simulator, boot)) onGone();
             }) {}

} // namespace vemra
