#pragma once

#include "platform/simulator.hpp"
#include "platform/simulator_library.hpp"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

// The helper's one way into the simulator-control library: Xcode's
// simulator frameworks loaded once, one booted simulator found by its
// identifier, the Xcode in use named.
namespace vemra::SimulatorAccess {

// Xcode's simulator frameworks as one library offers them, with the state
// that goes with it: whether they are loaded, and the library's logger. The
// process has one, over the platform's library; tests make theirs over a fake.
class Frameworks {
public:
  explicit Frameworks(platform::SimulatorLibrary& library) : library_(library) {}
  Frameworks(const Frameworks&) = delete;
  Frameworks& operator=(const Frameworks&) = delete;

  // Once loaded, returns at once; a failed load is tried again next time.
  // Throws HelperError.
  void loadFrameworks();
  // Throws HelperError, or the library's own error when it cannot make its
  // control object.
  platform::SimulatorRef bootedSimulator(const std::string& udid);
  // "15.2", "15.0.1", "16.0".
  std::string xcodeVersionString() const;
  // Made on first use, once; writes to standard error only with the debug switch on.
  platform::SystemLogger& logger();
  platform::SimulatorLibrary& library() { return library_; }

private:
  platform::SimulatorLibrary& library_;
  std::atomic<bool> loaded_{false};
  std::once_flag loggerCreated_;
  std::shared_ptr<platform::SystemLogger> logger_;
};

// The process's frameworks, over platform::simulatorLibrary().
Frameworks& frameworks();

inline void loadFrameworks() { frameworks().loadFrameworks(); }
inline platform::SimulatorRef bootedSimulator(const std::string& udid) { return frameworks().bootedSimulator(udid); }
inline std::string xcodeVersionString() { return frameworks().xcodeVersionString(); }
inline platform::SystemLogger& logger() { return frameworks().logger(); }

} // namespace vemra::SimulatorAccess
