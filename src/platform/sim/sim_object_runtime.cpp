/*
 * Imitates an object runtime with tables that map selector names to functions. A caller goes from
 * classNamed() through alloc, the initialiser, screen and screenProperties to uiOrientation, and
 * each step returns the object that answers the next. A step that cannot go on returns a default
 * RuntimeValue. classNamed() finds nothing until load() has stored the offered classes, and both
 * use the same lock.
 */
#include "platform/sim/sim_object_runtime.hpp"

namespace vemra::platform::sim {
namespace {

constexpr std::uint32_t mainScreenID = 1;

RuntimeObjectRef objectOf(MethodTable::Methods methods) { return std::make_shared<MethodTable>(std::move(methods)); }

RuntimeValue screenProperties(const DeviceObject& device) {
  const auto orientation = device.orientation();
  if (!orientation) return {};
  // The number is captured by value, so this object keeps answering with the orientation read when
  // it was made; a newer one needs another screenProperties call.
  return objectOf({{"uiOrientation", [raw = *orientation](auto) { return RuntimeValue{raw}; }}});
}

RuntimeValue mainScreen(std::shared_ptr<DeviceObject> device) {
  if (!device->hasScreen()) return {};
  return objectOf({{"screenProperties", [device](auto) { return screenProperties(*device); }}});
}

// initWithDevice:screenID: yields an object only for a device object and the main screen.
RuntimeValue initialised(std::span<const RuntimeValue> arguments) {
  if (arguments.size() != 2) return {};
  const auto* object = std::get_if<RuntimeObjectRef>(&arguments[0]);
  const auto* screenID = std::get_if<std::uint32_t>(&arguments[1]);
  auto device = object ? std::dynamic_pointer_cast<DeviceObject>(*object) : nullptr;
  // get_if matches the held type exactly, so a screen ID counts only when it is stored as a 32-bit
  // unsigned 1.
  if (!device || !screenID || *screenID != mainScreenID) return {};
  return objectOf({{"screen", [device](auto) { return mainScreen(device); }}});
}

RuntimeObjectRef screenClass(bool withInitialiser) {
  MethodTable::Methods instanceMethods;
  // Without this entry the class is still found and alloc still works, but the allocated object
  // answers to no selector.
  if (withInitialiser) instanceMethods.emplace("initWithDevice:screenID:", initialised);
  return objectOf({{"alloc", [instanceMethods](auto) { return RuntimeValue{objectOf(instanceMethods)}; }}});
}

} // namespace

RuntimeMethod MethodTable::method(std::string_view selector) const {
  const auto found = methods_.find(selector);
  return found == methods_.end() ? RuntimeMethod{} : found->second;
}

void SimObjectRuntime::load(SimulatorKitClasses classes) {
  std::lock_guard guard(lock_);
  loaded_ = classes;
}

RuntimeObjectRef SimObjectRuntime::classNamed(std::string_view name) const {
  std::lock_guard guard(lock_);
  if (!loaded_) return nullptr;
  if (name == "SimulatorKit.SimDeviceScreen" && loaded_->screenClass) {
    return screenClass(loaded_->screenInitialiser);
  }
  if (name == "SimulatorKit.SimDeviceLegacyHIDClient" && loaded_->hidClientClass) return objectOf({});
  return nullptr;
}

} // namespace vemra::platform::sim
