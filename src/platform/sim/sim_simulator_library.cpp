/*
 * Finds the virtual simulator's tool and device set and presents them as the simulator library.
 * Loading locates the tool's folder, reads the devices' knobs and gives the runtime the classes
 * they leave available; the folder is stored under the lock last, and the version and developer
 * directory are answered from it. Creating a control and building the pasteboard command do not
 * use that stored folder: they consult the environment or search for the tool again.
 */
#include "platform/sim/sim_simulator_library.hpp"

#include "os/program_beside.hpp"
#include "platform/library_error.hpp"
#include "platform/sim/sim_logger.hpp"
#include "platform/sim/sim_simulator_control.hpp"
#include "virtual-sim/device_protocol.hpp"

#include <cstdlib>
#include <string_view>
#include <unistd.h>

namespace vemra::platform::sim {
namespace {

constexpr std::string_view toolName = "virtual-sim";
constexpr XcodeVersion virtualXcodeVersion{15, 4, 0};

bool isExecutable(const std::filesystem::path& path) {
  std::error_code error;
  // The file check comes first because access() also grants X_OK on a folder that may be searched.
  return std::filesystem::is_regular_file(path, error) && ::access(path.c_str(), X_OK) == 0;
}

// A tool beside this program wins over PATH, whose folders are tried from left to right. Empty
// entries are skipped: "/a::/b" tries /a, then /b.
std::optional<std::filesystem::path> folderOfTool() {
  try {
    const auto beside = os::programBeside(toolName);
    if (isExecutable(beside)) return beside.parent_path();
  } catch (const std::filesystem::filesystem_error&) {
    // Then only PATH can have it.
  }
  const char* path = std::getenv("PATH");
  std::string_view folders = path ? path : "";
  while (!folders.empty()) {
    const auto end = folders.find(':');
    const std::filesystem::path folder(folders.substr(0, end));
    if (!folder.empty() && isExecutable(folder / toolName)) return folder;
    // The last entry has no colon after it; npos + 1 would wrap to 0 and search the same entry
    // forever, so an empty view ends the loop.
    folders = end == std::string_view::npos ? std::string_view() : folders.substr(end + 1);
  }
  return std::nullopt;
}

std::vector<virtual_sim::DeviceRecord> devicesOfSet() {
  try {
    return virtual_sim::DeviceSet::fromEnvironment().list();
  } catch (const std::exception& error) {
    throw LibraryError(std::string("The device set cannot be read: ") + error.what());
  }
}

// One device's knob withdraws a class for the whole process: with one device set to missing and
// another to noInitializer, both screen flags end up false. A set without devices keeps all three
// true.
SimulatorKitClasses classesOffered(const std::vector<virtual_sim::DeviceRecord>& devices) {
  using ScreenClass = virtual_sim::Knobs::ScreenClass;
  SimulatorKitClasses classes;
  for (const auto& device : devices) {
    classes.screenClass &= device.knobs.screenClass != ScreenClass::missing;
    classes.screenInitialiser &= device.knobs.screenClass != ScreenClass::noInitializer;
    classes.hidClientClass &= !device.knobs.hidClientClassMissing;
  }
  return classes;
}

} // namespace

std::shared_ptr<SystemLogger> SimSimulatorLibrary::createLogger(bool toStandardError, bool debug) {
  return std::make_shared<SimLogger>(toStandardError, debug);
}

void SimSimulatorLibrary::loadFrameworks(SystemLogger& logger) {
  const auto folder = folderOfTool();
  if (!folder)
    throw LibraryError("the virtual simulator runtime was not found (no virtual-sim next to this program or on PATH)");
  const auto devices = devicesOfSet();
  for (const auto& device : devices) {
    if (device.knobs.runtimeMissing) throw LibraryError("the virtual simulator runtime is missing");
  }
  // Reached only after the checks above have passed, so a missing tool, an unreadable set or a
  // missing runtime loads no classes and stores no folder.
  runtime_.load(classesOffered(devices));
  {
    std::lock_guard guard(lock_);
    developerDirectory_ = folder;
  }
  SimLogger::log(logger, SimLogger::Level::debug,
                 "Loaded the virtual simulator runtime from " + folder->string() + ".");
}

std::shared_ptr<SimulatorControl> SimSimulatorLibrary::createControl(SystemLogger& logger) {
  auto set = virtual_sim::DeviceSet::fromEnvironment();
  std::error_code error;
  if (std::filesystem::exists(set.folder(), error) && !std::filesystem::is_directory(set.folder(), error)) {
    throw LibraryError("The device set " + set.folder().string() + " is not a folder.");
  }
  // A set not made yet holds no devices; one that cannot be listed, or listed
  // but not searched (a mode of r-- lets its names be read, not its devices),
  // must not pass for empty.
  std::filesystem::directory_iterator listing(set.folder(), error);
  // Looking up "." inside the folder needs search permission, which opening the listing does not.
  // It is skipped after a failed listing so that the first error is kept for the message.
  if (!error) static_cast<void>(std::filesystem::status(set.folder() / ".", error)); // only its error counts
  if (error && error != std::errc::no_such_file_or_directory) {
    throw LibraryError("The device set " + set.folder().string() + " cannot be read (" + error.message() + ").");
  }
  SimLogger::log(logger, SimLogger::Level::debug, "Using the device set " + set.folder().string() + ".");
  return std::make_shared<SimSimulatorControl>(std::move(set));
}

std::string SimSimulatorLibrary::stateName(SimulatorState state) const {
  switch (state) {
  case SimulatorState::creating: return "Creating";
  case SimulatorState::shutdown: return virtual_sim::stateName(virtual_sim::DeviceState::shutdown);
  case SimulatorState::booting: return virtual_sim::stateName(virtual_sim::DeviceState::booting);
  case SimulatorState::booted: return virtual_sim::stateName(virtual_sim::DeviceState::booted);
  case SimulatorState::shuttingDown: return virtual_sim::stateName(virtual_sim::DeviceState::shuttingDown);
  // Shares the fallback below with values that match no enumerator.
  case SimulatorState::unknown: break;
  }
  return "Unknown";
}

XcodeVersion SimSimulatorLibrary::xcodeVersion() const {
  std::lock_guard guard(lock_);
  // All zeros or defaults of XcodeVersion until loadFrameworks has stored a folder, then 15, 4, 0.
  return developerDirectory_ ? virtualXcodeVersion : XcodeVersion{};
}

std::string SimSimulatorLibrary::developerDirectory() const {
  std::lock_guard guard(lock_);
  return developerDirectory_ ? developerDirectory_->string() : std::string();
}

// Works before loadFrameworks too. If the tool is found in /opt/sim, the command starts with
// /opt/sim/virtual-sim; if it is not found, with the bare name.
std::vector<std::string> SimSimulatorLibrary::pasteboardCommand(const std::string& udid) const {
  const auto folder = folderOfTool();
  const std::string tool = folder ? (*folder / toolName).string() : std::string(toolName);
  return {tool, "pbcopy", udid};
}

} // namespace vemra::platform::sim

namespace vemra::platform {

// Built on the first call and shared by every caller in the process, so what loadFrameworks stores
// is seen by them all.
SimulatorLibrary& simulatorLibrary() {
  static sim::SimSimulatorLibrary library;
  return library;
}

} // namespace vemra::platform
