/*
 * Builds a JSON report in stages and turns its verdict into an exit code. The frameworks are
 * loaded first, then the HID client class is looked up, and only when a udid option is given are
 * the device's screen and input tried. Stages write into one shared report as they go, so a
 * failure that is caught keeps what was learned before it and adds an "error" member. The verdict
 * travels beside the serialized bytes, so the exit code is chosen without parsing them.
 */
#include "helper/probe.hpp"

#include "core/device_orientation.hpp"
#include "core/json_value.hpp"
#include "helper/commands.hpp"
#include "helper/fd_write.hpp"
#include "helper/helper_error.hpp"
#include "helper/log.hpp"
#include "helper/orientation_reader.hpp"
#include "helper/screen_link.hpp"
#include "helper/usage.hpp"

#include <cerrno>
#include <string_view>
#include <system_error>
#include <unistd.h>

namespace vemra {
namespace {

using Report = JsonValue::Object;

// The architecture this helper was compiled for, by the platform's names.
constexpr std::string_view buildArchitecture =
#if defined(__x86_64__)
    "x86_64";
#elif defined(__aarch64__)
    "arm64";
#else
    "unknown";
#endif

constexpr std::string_view hidClientClassName = "SimulatorKit.SimDeviceLegacyHIDClient";

// The screen's size and orientation, read through a link that is detached
// again before this returns.
void probeScreen(Report& report, SimulatorAccess::Frameworks& access, platform::Simulator& simulator) {
  const auto link = ScreenLink::start(simulator, access.logger());
  // Declared after link and therefore destroyed before it, while the link still exists, including
  // when a later line throws.
  const ScopedStop stopped(*link);
  report["screen"] = Report{{"width", link->pixelWidth()}, {"height", link->pixelHeight()}, {"scale", link->scale()}};
  const auto orientation = OrientationReader::current(access.library().objectRuntime(), simulator);
  // An orientation that cannot be read is reported as "unknown" and does not fail the probe.
  report["orientation"] = orientation ? std::string(rawValue(*orientation)) : "unknown";
}

// One connection, made and closed again; no wait for the input service.
void probeInput(Report& report, platform::Simulator& simulator) {
  const auto hid = simulator.connectHID();
  report["inputTransport"] = platform::transportName(hid->transport());
  report["inputOk"] = true;
  hid->disconnect();
}

// False when a step fails; the members of the steps before it stay.
bool probeDevice(Report& report, SimulatorAccess::Frameworks& access, const std::string& udid) {
  try {
    const platform::SimulatorRef simulator = access.bootedSimulator(udid);
    probeScreen(report, access, *simulator);
    probeInput(report, *simulator);
    return true;
  } catch (const std::exception& error) {
    // This is also set when the input was never tried, for example when the simulator is not found
    // or its screen link throws first.
    report["inputOk"] = false;
    report["error"] = messageOf(error);
    return false;
  }
}

// Fills in everything but "ok"; returns the verdict.
bool probeInto(Report& report, SimulatorAccess::Frameworks& access, const Arguments& arguments) {
  try {
    access.loadFrameworks();
  } catch (const std::exception& error) {
    report["frameworksLoaded"] = false;
    report["error"] = messageOf(error);
    return false;
  }
  report["frameworksLoaded"] = true;
  report["xcodeVersion"] = access.xcodeVersionString();
  report["developerDirectory"] = access.library().developerDirectory();
  // Only the class is looked up; no client is created until a device is probed.
  const bool hidClientAvailable = access.library().objectRuntime().classNamed(hidClientClassName) != nullptr;
  report["hidClientAvailable"] = hidClientAvailable;
  if (!hidClientAvailable) {
    report["error"] = "SimulatorKit's HID client is missing from this Xcode.";
    return false;
  }
  const auto udid = arguments.options.find("udid");
  // Without a udid the probe succeeds at this point and touches no simulator; with one, the
  // device's result decides.
  return udid == arguments.options.end() || probeDevice(report, access, udid->second);
}

Bytes serialized(const Report& report) {
  // A report that cannot be serialized is replaced by a minimal object, so there is still JSON to
  // write.
  if (std::optional<Bytes> text = JsonValue(report).serialize()) return std::move(*text);
  constexpr std::string_view fallback = R"({"ok":false})";
  return Bytes(fallback.begin(), fallback.end());
}

} // namespace

ProbeReport probeReport(SimulatorAccess::Frameworks& access, const Arguments& arguments) {
  Report report{{"helperVersion", std::string(helperVersion)}, {"arch", std::string(buildArchitecture)}};
  const bool ok = probeInto(report, access, arguments);
  report["ok"] = ok;
  return {serialized(report), ok};
}

// Returns 0 only when the probe succeeded and the whole report was written; a failed write gives 1
// even if the report's own verdict is true.
int writeProbeReport(ProbeReport report, int fd) {
  report.json.push_back('\n');
  if (!writeAll(fd, report.json.data(), report.json.size())) {
    Log::error("Could not write the probe report to stdout (" + std::generic_category().message(errno) + ").");
    return 1;
  }
  return report.ok ? 0 : 1;
}

int probe(const Arguments& arguments) {
  return writeProbeReport(probeReport(SimulatorAccess::frameworks(), arguments), STDOUT_FILENO);
}

} // namespace vemra
