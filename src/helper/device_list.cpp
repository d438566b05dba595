/*
 * Prints the simulators of the device set as one line of JSON on stdout, while warnings and errors
 * go to the log. list() gets the whole text from deviceList() before it writes a byte, so a
 * failure while listing leaves stdout empty and returns 1. deviceList() loads the frameworks
 * first, asks a new control object for the listing, then builds, sorts and unpacks one Entry per
 * simulator.
 */
#include "helper/device_list.hpp"

#include "core/echoed_value.hpp"
#include "core/json_value.hpp"
#include "helper/commands.hpp"
#include "helper/fd_write.hpp"
#include "helper/helper_error.hpp"
#include "helper/log.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <system_error>
#include <tuple>
#include <unistd.h>

namespace vemra {
namespace {

// The name and UDID stand beside the JSON as plain strings for the sort to compare.
struct Entry {
  std::string name;
  std::string udid;
  JsonValue::Object json;
};

// The screen as the probe reports it, from the simulator's screen info alone:
// listing attaches to no screen.
std::optional<JsonValue::Object> screenOf(const platform::Simulator& simulator) {
  const auto screen = simulator.screenInfo();
  if (!screen) return std::nullopt;
  // A scale that is zero, negative, NaN or infinite becomes 1.0, so serialize() gets a finite
  // number.
  const double scale = std::isfinite(screen->scale) && screen->scale > 0 ? static_cast<double>(screen->scale) : 1.0;
  return JsonValue::Object{{"width", screen->pixelWidth}, {"height", screen->pixelHeight}, {"scale", scale}};
}

Entry entryOf(const platform::SimulatorLibrary& library, const platform::Simulator& simulator) {
  Entry entry{simulator.name(), simulator.udid(), {}};
  // Read once, so that the state named in the JSON and the choice to add a screen agree.
  const platform::SimulatorState state = simulator.state();
  entry.json = {{"name", entry.name}, {"udid", entry.udid}, {"state", library.stateName(state)}};
  if (state == platform::SimulatorState::booted) {
    // A booted simulator without screen info is still listed, just without the "screen" key.
    if (auto screen = screenOf(simulator)) entry.json["screen"] = std::move(*screen);
  }
  return entry;
}

} // namespace

Bytes deviceList(SimulatorAccess::Frameworks& access) {
  access.loadFrameworks();
  const auto control = access.library().createControl(access.logger());
  const platform::SimulatorListing listing = control->simulators();
  for (const platform::UnreadableDevice& device : listing.unreadable) {
    Log::warn("Left out the device folder " + echoedValue(device.folder) + ", which cannot be read (" +
              echoedValue(device.reason) + ").");
  }
  std::vector<Entry> entries;
  for (const auto& simulator : listing.simulators) entries.push_back(entryOf(access.library(), *simulator));
  // Simulators may share a name; the UDID then settles their order, which std::sort would leave
  // open.
  std::sort(entries.begin(), entries.end(),
            [](const Entry& a, const Entry& b) { return std::tie(a.name, a.udid) < std::tie(b.name, b.udid); });
  JsonValue::Array devices;
  for (Entry& entry : entries) devices.emplace_back(std::move(entry.json));
  // Only a number that is not finite spoils the text, and the scale is never one.
  return *JsonValue(JsonValue::Object{{"devices", std::move(devices)}}).serialize();
}

int list() {
  Bytes line;
  try {
    line = deviceList(SimulatorAccess::frameworks());
  } catch (const std::exception& error) {
    Log::error(messageOf(error));
    return 1;
  }
  line.push_back('\n');
  if (!writeAll(STDOUT_FILENO, line.data(), line.size())) {
    Log::error("Could not write the device list to stdout (" + std::generic_category().message(errno) + ").");
    return 1;
  }
  return 0;
}

} // namespace vemra
