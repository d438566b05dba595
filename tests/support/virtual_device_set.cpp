/*
 * Gives a test its own device set and drives it through the virtual-sim program. The constructor
 * names the folder in the environment, which the child processes inherit, so the static tool calls
 * need no path. Changes go through tool(), which throws on failure, or tryTool(), which leaves the
 * status to the caller; records are read straight from the folder through the library.
 */
#include "support/virtual_device_set.hpp"

#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <unistd.h>

namespace vemra::test {

VirtualDeviceSet::VirtualDeviceSet() {
  std::string pattern = (std::filesystem::temp_directory_path() / "vemra-device-set-XXXXXX").string();
  // mkdtemp replaces the X characters in place, so pattern holds the real folder name afterwards.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a temporary folder");
  folder_ = std::filesystem::path(pattern) / "set";
  environment_.set(virtual_sim::deviceSetVariable, folder_.string());
}

VirtualDeviceSet::~VirtualDeviceSet() {
  for (const auto& device : devices().list()) {
    // tryTool, because a failed shutdown must not throw out of a destructor. The environment still
    // names the set here, as members are destroyed after this body.
    if (device.state() != virtual_sim::DeviceState::shutdown) tryTool({"shutdown", device.udid});
  }
  std::error_code ignored;
  // The parent is the folder made by mkdtemp, so whatever a test put beside the set goes too.
  std::filesystem::remove_all(folder_.parent_path(), ignored);
}

std::string VirtualDeviceSet::create(const NewDevice& wanted) {
  std::vector<std::string> arguments{"create", wanted.name, "--size", wanted.size, "--scale", wanted.scale};
  arguments.insert(arguments.end(), wanted.knobs.begin(), wanted.knobs.end());
  std::string udid = tool(arguments);
  while (!udid.empty() && udid.back() == '\n') udid.pop_back();
  return udid;
}

std::string VirtualDeviceSet::createBooted(const NewDevice& wanted) {
  const std::string udid = create(wanted);
  boot(udid, wanted.animate);
  return udid;
}

void VirtualDeviceSet::boot(const std::string& udid, bool animate) {
  std::vector<std::string> arguments{"boot", udid};
  if (animate) arguments.push_back("--animate");
  tool(arguments);
}

void VirtualDeviceSet::shutdown(const std::string& udid) { tool({"shutdown", udid}); }

void VirtualDeviceSet::remove(const std::string& udid) {
  // The result is ignored, since the device may be shut down already; the delete after it must
  // succeed.
  tryTool({"shutdown", udid});
  tool({"delete", udid});
}

virtual_sim::DeviceRecord VirtualDeviceSet::record(const std::string& udid) const {
  auto found = devices().find(udid);
  if (!found) throw std::runtime_error("no device " + udid + " in the set");
  return *found;
}

std::string VirtualDeviceSet::tool(const std::vector<std::string>& arguments, const std::string& input) {
  ChildResult result = tryTool(arguments, input);
  if (result.status != 0) {
    std::string command = "virtual-sim";
    for (const std::string& argument : arguments) command += " " + argument;
    throw std::runtime_error(command + " failed with status " + std::to_string(result.status) + ": " + result.err);
  }
  // The move is needed: out is a member of a local, which a plain return would copy.
  return std::move(result.out);
}

ChildResult VirtualDeviceSet::tryTool(const std::vector<std::string>& arguments, const std::string& input) {
  std::vector<std::string> argv{binary("virtual-sim")};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return runChild(argv, input);
}

std::vector<nlohmann::json> VirtualDeviceSet::journal(const std::string& udid, std::size_t skip) {
  std::vector<nlohmann::json> events;
  std::istringstream lines(tool({"hid-log", udid}));
  std::size_t index = 0;
  for (std::string line; std::getline(lines, line); ++index) {
    // Skipped lines still count but are not parsed: with five lines and a skip of 2, the last
    // three come back. A test can pass the number of events it has already seen.
    if (index < skip) continue;
    auto event = nlohmann::json::parse(line);
    // The time differs from run to run; without it events can be compared with fixed values.
    event.erase("time");
    events.push_back(std::move(event));
  }
  return events;
}

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  // The condition is tried before the clock is read, so it runs at least once even with a limit of
  // zero, and once more after the last sleep.
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

} // namespace vemra::test
