#pragma once

#include "platform/object_runtime.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace vemra::platform::sim {

// A runtime object that is nothing but its methods.
class MethodTable : public RuntimeObject {
public:
  using Methods = std::map<std::string, RuntimeMethod, std::less<>>;
  explicit MethodTable(Methods methods) : methods_(std::move(methods)) {}
  RuntimeMethod method(std::string_view selector) const override;

private:
  Methods methods_;
};

// The device object a simulator handle wraps: what the screen class's
// initialiser needs to reach the device's screen.
class DeviceObject : public MethodTable {
public:
  // Absent when the interface orientation cannot be read.
  using OrientationSource = std::function<std::optional<std::uint32_t>()>;
  DeviceObject(bool hasScreen, OrientationSource orientation)
      : MethodTable({}), hasScreen_(hasScreen), orientation_(std::move(orientation)) {}
  bool hasScreen() const { return hasScreen_; }
  std::optional<std::uint32_t> orientation() const { return orientation_(); }

private:
  bool hasScreen_;
  OrientationSource orientation_;
};

// Which of SimulatorKit's classes and methods the virtual runtime offers.
struct SimulatorKitClasses {
  bool screenClass = true;
  bool screenInitialiser = true;
  bool hidClientClass = true;
};

// The object runtime of a process with the virtual SimulatorKit: its classes
// exist only once the frameworks are loaded, and only those the runtime offers.
//   SimulatorKit.SimDeviceScreen  +alloc -initWithDevice:screenID: -screen
//     screen -screenProperties  properties -uiOrientation
//   SimulatorKit.SimDeviceLegacyHIDClient (looked up, never called)
class SimObjectRuntime : public ObjectRuntime {
public:
  void load(SimulatorKitClasses classes);
  RuntimeObjectRef classNamed(std::string_view name) const override;

private:
  mutable std::mutex lock_;
  std::optional<SimulatorKitClasses> loaded_;
};

} // namespace vemra::platform::sim
