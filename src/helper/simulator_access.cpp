/*
 * Leads from an identifier to a booted simulator: the frameworks are loaded, a control object
 * looks the identifier up, and the state is checked before the simulator is handed out. Loading
 * and lookup share one logger, made when first needed.
 */
#include "helper/simulator_access.hpp"

#include "core/echoed_value.hpp"
#include "helper/debug_switch.hpp"
#include "helper/helper_error.hpp"
#include "platform/library_error.hpp"
#include "platform/simulator_control.hpp"

namespace vemra::SimulatorAccess {

void Frameworks::loadFrameworks() {
  if (loaded_.load()) return;
  try {
    library_.loadFrameworks(logger());
  } catch (const platform::LibraryError& error) {
    throw HelperError("Could not load Xcode's simulator frameworks (" + echoedValue(error.what()) +
                      "). Install Xcode and select it with xcode-select.");
  }
  // Reached only when the load did not throw, which is what lets a later call try again.
  loaded_.store(true);
}

platform::SimulatorRef Frameworks::bootedSimulator(const std::string& udid) {
  loadFrameworks();
  const auto control = library_.createControl(logger());
  platform::SimulatorRef simulator = control->simulator(udid);
  if (!simulator) throw HelperError("No simulator with id " + echoedValue(udid) + ".");
  // Read once, so that the state tested and the state named in the message are the same.
  const platform::SimulatorState state = simulator->state();
  if (state != platform::SimulatorState::booted) {
    throw HelperError("Simulator " + echoedValue(udid) +
                      " is not booted (state: " + echoedValue(library_.stateName(state)) + ").");
  }
  return simulator;
}

std::string Frameworks::xcodeVersionString() const {
  const platform::XcodeVersion version = library_.xcodeVersion();
  std::string text = std::to_string(version.major) + "." + std::to_string(version.minor);
  if (version.patch > 0) text += "." + std::to_string(version.patch);
  return text;
}

platform::SystemLogger& Frameworks::logger() {
  // Callers that arrive together wait here until one has made the logger; if making it throws, the
  // next call tries again.
  std::call_once(loggerCreated_, [this] {
    const bool debug = debugSwitchOn();
    logger_ = library_.createLogger(debug, debug);
  });
  return *logger_;
}

Frameworks& frameworks() {
  static Frameworks instance(platform::simulatorLibrary());
  return instance;
}

} // namespace vemra::SimulatorAccess
