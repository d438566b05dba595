#pragma once

#include "core/device_orientation.hpp"
#include "platform/object_runtime.hpp"
#include "platform/simulator.hpp"

#include <cstdint>
#include <memory>
#include <optional>

// Which way the simulated device's interface is turned, asked of Xcode's own
// screen class by name at run time. Nothing here is required to work: when a
// class or method is missing, the reader says so once and reads yield absent.
namespace vemra::OrientationReader {

// Xcode's raw interface orientation: 1 portrait, 2 upside down, 3 landscape
// right, 4 landscape left; anything else is absent.
std::optional<DeviceOrientation> orientation(std::uint32_t raw);

// One main-screen object of a simulator, read any number of times.
class Watcher {
public:
  // Null after one warn line when Xcode's screen class cannot give a screen.
  static std::shared_ptr<const Watcher> create(const platform::Simulator& simulator);
  // The same over the given runtime (the process's library's otherwise).
  static std::shared_ptr<const Watcher> create(const platform::ObjectRuntime& runtime,
                                               const platform::Simulator& simulator);

  // Asks afresh; absent when any step fails. Logs nothing; needs no lock.
  std::optional<DeviceOrientation> read() const;

  explicit Watcher(platform::RuntimeObjectRef screen) : screen_(std::move(screen)) {}

private:
  const platform::RuntimeObjectRef screen_;
};

// One reading through a fresh watcher (whose warning is logged on each call
// when it cannot be made).
std::optional<DeviceOrientation> current(const platform::Simulator& simulator);
std::optional<DeviceOrientation> current(const platform::ObjectRuntime& runtime, const platform::Simulator& simulator);

} // namespace vemra::OrientationReader
