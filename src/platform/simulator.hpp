#pragma once

#include "platform/framebuffer.hpp"
#include "platform/hid_connection.hpp"
#include "platform/object_runtime.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace vemra::platform {

class SystemLogger;

enum class SimulatorState { creating, shutdown, booting, booted, shuttingDown, unknown };

struct ScreenInfo {
  std::uint32_t pixelWidth = 0;
  std::uint32_t pixelHeight = 0;
  float scale = 0;
};

// The library's handle of one simulator. Abstract so the helper's lookup,
// screen link and input driver can be tested against fake simulators.
// Every call may come from any thread.
class Simulator {
public:
  virtual ~Simulator() = default;

  // The display name and the identifier; never fail.
  virtual std::string name() const = 0;
  virtual std::string udid() const = 0;
  // Read afresh on each call; unknown when it cannot be read.
  virtual SimulatorState state() const = 0;
  // Absent when the simulator reports no screen.
  virtual std::optional<ScreenInfo> screenInfo() const = 0;
  // The main screen's framebuffer. Throws LibraryError with a localized description.
  virtual std::shared_ptr<Framebuffer> mainScreenFramebuffer(SystemLogger& logger) = 0;
  // Blocks until connected. Throws LibraryError with a readable description.
  virtual std::shared_ptr<HidConnection> connectHID() = 0;
  // The device object the handle wraps, as the object runtime's methods take
  // it; never null.
  virtual RuntimeObjectRef deviceObject() const = 0;
};

using SimulatorRef = std::shared_ptr<Simulator>;

} // namespace vemra::platform
