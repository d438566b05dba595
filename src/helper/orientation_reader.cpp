/*
 * Reaches the orientation through a chain of run-time calls: the screen class, alloc,
 * initWithDevice:screenID: and screen, then screenProperties and uiOrientation. Each result passes
 * through objectOf() or numberOf(), so a failed link becomes null or absent and the calls after it
 * do nothing. Creating a Watcher walks the first part once and keeps the screen object; read()
 * repeats only the last two calls. current() does both for a single reading.
 */
#include "helper/orientation_reader.hpp"

#include "helper/log.hpp"
#include "helper/simulator_access.hpp"

#include <initializer_list>
#include <string_view>

namespace vemra::OrientationReader {
namespace {

using platform::RuntimeObjectRef;
using platform::RuntimeValue;

constexpr std::string_view screenClassName = "SimulatorKit.SimDeviceScreen";
constexpr std::uint32_t mainScreenID = 1;

// Calls a private method only after finding it on the receiver; absent when
// the receiver is nil or does not respond to the selector.
std::optional<RuntimeValue> call(const RuntimeObjectRef& receiver, std::string_view selector,
                                 std::initializer_list<RuntimeValue> arguments = {}) {
  if (!receiver) return std::nullopt;
  const platform::RuntimeMethod method = receiver->method(selector);
  if (!method) return std::nullopt;
  return method(std::span<const RuntimeValue>(arguments.begin(), arguments.size()));
}

// The object a call answered; null for a failed call, nil, or a non-object.
RuntimeObjectRef objectOf(const std::optional<RuntimeValue>& value) {
  if (!value) return nullptr;
  const auto* object = std::get_if<RuntimeObjectRef>(&*value);
  return object ? *object : nullptr;
}

// Only a value held as std::uint32_t counts; any other alternative gives absent and is not
// converted.
std::optional<std::uint32_t> numberOf(const std::optional<RuntimeValue>& value) {
  if (!value) return std::nullopt;
  const auto* number = std::get_if<std::uint32_t>(&*value);
  return number ? std::optional(*number) : std::nullopt;
}

void warn(std::string_view what) { Log::warn("Cannot read the orientation: " + std::string(what)); }

} // namespace

std::optional<DeviceOrientation> orientation(std::uint32_t raw) {
  switch (raw) {
  case 1: return DeviceOrientation::portrait;
  case 2: return DeviceOrientation::portraitUpsideDown;
  case 3: return DeviceOrientation::landscapeRight;
  case 4: return DeviceOrientation::landscapeLeft;
  default: return std::nullopt;
  }
}

std::shared_ptr<const Watcher> Watcher::create(const platform::Simulator& simulator) {
  return create(SimulatorAccess::frameworks().library().objectRuntime(), simulator);
}

std::shared_ptr<const Watcher> Watcher::create(const platform::ObjectRuntime& runtime,
                                               const platform::Simulator& simulator) {
  const RuntimeObjectRef screenClass = runtime.classNamed(screenClassName);
  if (!screenClass) {
    warn("SimulatorKit.SimDeviceScreen is missing.");
    return nullptr;
  }
  const RuntimeObjectRef allocated = objectOf(call(screenClass, "alloc"));
  // The initialiser is looked up before it is called so that its absence gets a warning of its
  // own; otherwise it would be reported below as a missing screen.
  if (!allocated || !allocated->method("initWithDevice:screenID:")) {
    warn("SimDeviceScreen has no initWithDevice:screenID:.");
    return nullptr;
  }
  // An Objective-C initialiser may return a different object from the one alloc gave, so the next
  // call goes to its result.
  const RuntimeObjectRef initialised =
      objectOf(call(allocated, "initWithDevice:screenID:", {simulator.deviceObject(), mainScreenID}));
  // A nil from the initialiser needs no check here: call() on a null receiver is absent,
  // objectOf() makes that null, and the warning below covers it.
  RuntimeObjectRef screen = objectOf(call(initialised, "screen"));
  if (!screen) {
    warn("SimulatorKit's screen is missing.");
    return nullptr;
  }
  return std::make_shared<const Watcher>(std::move(screen));
}

std::optional<DeviceOrientation> Watcher::read() const {
  const RuntimeObjectRef properties = objectOf(call(screen_, "screenProperties"));
  // Null properties lead to an absent number; a number outside 1 to 4, such as 0, becomes absent
  // in orientation() instead.
  const std::optional<std::uint32_t> raw = numberOf(call(properties, "uiOrientation"));
  return raw ? orientation(*raw) : std::nullopt;
}

std::optional<DeviceOrientation> current(const platform::Simulator& simulator) {
  return current(SimulatorAccess::frameworks().library().objectRuntime(), simulator);
}

std::optional<DeviceOrientation> current(const platform::ObjectRuntime& runtime, const platform::Simulator& simulator) {
  const auto watcher = Watcher::create(runtime, simulator);
  return watcher ? watcher->read() : std::nullopt;
}

} // namespace vemra::OrientationReader
