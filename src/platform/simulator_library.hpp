#pragma once

#include "platform/object_runtime.hpp"
#include "platform/process_table.hpp"
#include "platform/simulator.hpp"
#include "platform/simulator_control.hpp"

#include <memory>
#include <string>
#include <vector>

namespace vemra::platform {

// The library's logger: made by the library, handed back to every call that
// takes one. The helper only holds it.
class SystemLogger {
public:
  virtual ~SystemLogger() = default;
};

struct XcodeVersion {
  int major = 0;
  int minor = 0;
  int patch = 0;
};

// The simulator-control library and the Xcode behind it: the helper's one way
// to the simulators. Abstract so every failure the helper handles can be
// produced by a fake in its tests.
class SimulatorLibrary {
public:
  virtual ~SimulatorLibrary() = default;

  // Never fails. Library messages go to standard error only when
  // `toStandardError`; debug-level ones only when `debug` too.
  virtual std::shared_ptr<SystemLogger> createLogger(bool toStandardError, bool debug) = 0;
  // Throws LibraryError with a localized description; may be retried.
  virtual void loadFrameworks(SystemLogger& logger) = 0;
  // The control object of the default device set. Throws LibraryError.
  virtual std::shared_ptr<SimulatorControl> createControl(SystemLogger& logger) = 0;
  // A short human-readable name; never fails.
  virtual std::string stateName(SimulatorState state) const = 0;
  // The selected Xcode's; all zero before the frameworks are loaded.
  virtual XcodeVersion xcodeVersion() const = 0;
  // The selected Xcode's developer directory; empty before the frameworks are loaded.
  virtual std::string developerDirectory() const = 0;
  // The process's object runtime; it finds only classes of frameworks already loaded.
  virtual ObjectRuntime& objectRuntime() = 0;
  // The machine's processes.
  virtual ProcessTable& processTable() = 0;
  // The pasteboard tool's argv (executable first), to be run directly, not
  // through a shell: it copies its standard input, as UTF-8 text, to the
  // simulator's pasteboard and exits 0 on success, non-zero on failure.
  virtual std::vector<std::string> pasteboardCommand(const std::string& udid) const = 0;
};

// The process-wide implementation for this machine.
SimulatorLibrary& simulatorLibrary();

} // namespace vemra::platform
