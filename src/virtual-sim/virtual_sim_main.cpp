// virtual-sim: the device-set tool. See usage() for the commands.
#include "os/program_beside.hpp"
#include "virtual-sim/device_client.hpp"
#include "virtual-sim/device_launcher.hpp"
#include "virtual-sim/device_set.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

using namespace vemra::virtual_sim;

namespace {

// main prints this to standard error after the message of a UsageError. Nothing ties it to
// deviceCommands or run(), so a command added there has to be added here by hand.
constexpr const char* usageText =
    "usage: virtual-sim <command> [arguments]\n"
    "  create NAME --size WxH --scale S [KNOB=VALUE...]   prints the new UDID\n"
    "  list                                               UDID, state, size@scale, name\n"
    "  boot UDID [--animate]\n"
    "  shutdown UDID\n"
    "  delete UDID\n"
    "  set UDID KNOB=VALUE...                             changes fault knobs\n"
    "  pbcopy UDID                                        standard input to the pasteboard\n"
    "  hid-log UDID                                       the HID events the device received\n"
    "  text UDID                                          the text field's content\n"
    "  orientation UDID                                   the interface orientation, 1..4\n"
    "  replace-surface UDID                               a new screen surface\n"
    "  clients UDID                                       its framebuffer consumers and HID channels, as JSON\n"
    "  rotate UDID N                                      turns the device: N = 1 portrait,\n"
    "                                                     2 upside down, 3 landscape left, 4 landscape right\n"
    "knobs: runtime-missing, hid-client-class-missing, screen-class=present|missing|\n"
    "  no-initializer|no-screen, no-screen-info, orientation-unreadable,\n"
    "  framebuffer-error, no-surface, hid-connect-fails, hid-send-fails,\n"
    "  transport=dtuhid|indigo, dtuhidd-child, pbcopy-exit-status=N, hid-send-delay-ms=N\n"
    "The device set is $VEMRA_VIRTUAL_SIM_DEVICE_SET, else $XDG_STATE_HOME/vemra-virtual-sim,\n"
    "else ~/.local/state/vemra-virtual-sim.\n";

// A wrongly formed command line, as opposed to a command that failed. main tells the two apart by
// this type: it adds the usage text and exits with 2 instead of 1.
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Returns a copy of the record, so a caller can change its copy without touching the set. An
// unknown UDID is a DeviceError, not a UsageError, and so does not bring up the usage text.
DeviceRecord findDevice(const DeviceSet& set, const std::string& udid) {
  auto device = set.find(udid);
  if (!device) throw DeviceError("No device with UDID " + udid + ".");
  return *device;
}

// Splits each setting at its first "=", so "a=b=c" sets "a" to "b=c". A malformed setting throws
// after the ones before it have been applied, so callers pass knobs they can throw away: create()
// a new set, set() a copy.
void applyKnobs(Knobs& knobs, const std::vector<std::string>& settings) {
  for (const auto& setting : settings) {
    const auto equals = setting.find('=');
    if (equals == std::string::npos) throw UsageError("Expected KNOB=VALUE, got \"" + setting + "\".");
    knobs.set(setting.substr(0, equals), setting.substr(equals + 1));
  }
}

// Rethrows a failed lookup as a DeviceError that names the program and keeps just the error code's
// text.
std::filesystem::path launchdSimPath() {
  try {
    return vemra::os::programBeside("launchd_sim");
  } catch (const std::filesystem::filesystem_error& error) {
    throw DeviceError("Cannot find launchd_sim: " + error.code().message() + ".");
  }
}

// Options may come before or after NAME, but KNOB=VALUE counts as a knob only once NAME is known.
// An argument with "=" that comes first, such as "a=b", becomes the name itself. A repeated --size
// or --scale replaces the earlier one.
int create(const DeviceSet& set, const std::vector<std::string>& args) {
  std::string name, size, scale;
  std::vector<std::string> knobs;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--size" && i + 1 < args.size())
      size = args[++i];
    else if (args[i] == "--scale" && i + 1 < args.size())
      scale = args[++i];
    else if (args[i].find('=') != std::string::npos && !name.empty())
      knobs.push_back(args[i]);
    else if (name.empty())
      name = args[i];
    else
      throw UsageError("Unexpected argument \"" + args[i] + "\".");
  }
  // Leaves none of the three empty, which the parsing of the scale below relies on: strtod reads
  // nothing from an empty string and would leave end at its terminator, as if a number had been
  // read.
  if (name.empty() || size.empty() || scale.empty()) throw UsageError("create needs NAME, --size and --scale.");
  unsigned width = 0, height = 0;
  char extra = 0;
  // The final %c catches trailing text. "1170x2532" fills two fields and passes, "1170x2532px"
  // fills three, and "1170" only one.
  if (std::sscanf(size.c_str(), "%ux%u%c", &width, &height, &extra) != 2)
    throw UsageError("--size takes WxH, e.g. 1170x2532.");
  char* end = nullptr;
  const double factor = std::strtod(scale.c_str(), &end);
  // The whole argument must be a number: "3x" leaves end at the "x". strtod also reads "inf" and
  // "nan", which the second test turns away.
  if (*end != '\0' || !std::isfinite(factor)) throw UsageError("--scale takes a number, e.g. 3.");
  Knobs settings;
  applyKnobs(settings, knobs);
  std::cout << set.create(name, width, height, factor, settings).udid << "\n";
  return 0;
}

// One line a device, with tabs between the fields, such as 1170x2532@3 for the third. The name
// comes last, so that whatever it contains cannot shift the fields before it.
int list(const DeviceSet& set) {
  for (const auto& device : set.list()) {
    std::cout << device.udid << "\t" << stateName(device.state()) << "\t" << device.pixelWidth << "x"
              << device.pixelHeight << "@" << device.scale << "\t" << device.name << "\n";
  }
  return 0;
}

// Works on a copy and saves it only after applyKnobs has accepted each setting, so a malformed one
// leaves the stored record as it was. The save comes before reloadKnobs(), which is given no knobs
// to pass on. A device that is not booted gets only the save.
int set(const DeviceRecord& device, const std::vector<std::string>& settings) {
  DeviceRecord changed = device;
  applyKnobs(changed.knobs, settings);
  DeviceSet::save(changed);
  if (device.state() == DeviceState::booted) DeviceClient::connect(changed)->reloadKnobs();
  return 0;
}

int pbcopy(const DeviceRecord& device, const std::vector<std::string>&) {
  std::string text;
  char buffer[65536];
  // Reads until end of file, where read returns 0. A read interrupted by a signal is tried again
  // and loses nothing already gathered.
  for (ssize_t n; (n = ::read(0, buffer, sizeof(buffer))) != 0;) {
    if (n < 0) {
      if (errno == EINTR) continue;
      throw DeviceError("Could not read standard input.");
    }
    text.append(buffer, static_cast<std::size_t>(n));
    // Checked after each chunk rather than at the end, so endless input is refused once the text
    // is at most one buffer over the limit.
    if (text.size() > maxPasteboardBytes)
      throw DeviceError("The text is too large for the pasteboard (1 MiB at most).");
  }
  // The knob stands in for the real tool failing after it read its input.
  if (device.knobs.pbcopyExitStatus != 0) return device.knobs.pbcopyExitStatus;
  DeviceClient::connect(device)->setPasteboard(text);
  return 0;
}

// Returns once the device has acknowledged the turn; the interface follows it.
int rotate(const DeviceRecord& device, const std::vector<std::string>& options) {
  const auto client = DeviceClient::connect(device);
  client->connectHid();
  // The subtraction turns the digit into its number, "3" into 3. It relies on oneOrientation
  // having let through exactly one character from 1 to 4; run() checks that first.
  client->sendHid(HidEvent::deviceOrientation(static_cast<std::uint32_t>(options[0][0] - '0')));
  return 0;
}

// Copies the journal file straight to standard output, without connecting to the device.
int hidLog(const DeviceRecord& device, const std::vector<std::string>&) {
  std::ifstream in(device.journalPath(), std::ios::binary);
  std::cout << in.rdbuf();
  return 0;
}

using Options = std::vector<std::string>; // what follows the UDID

bool onlyUdid(const Options& options) { return options.empty(); }
bool someKnobs(const Options& options) { return !options.empty(); }
bool animateOrNot(const Options& options) {
  return options.empty() || (options.size() == 1 && options[0] == "--animate");
}
// Tests the length before the character, so an empty argument is never indexed and "12" is
// refused.
bool oneOrientation(const Options& options) {
  return options.size() == 1 && options[0].size() == 1 && options[0][0] >= '1' && options[0][0] <= '4';
}

// A command on one device: `virtual-sim NAME UDID OPTIONS...`.
struct DeviceCommand {
  std::string_view name;
  // Called by run() before the device is looked up. The run function may therefore index or
  // interpret its options without checking them again.
  bool (*accepts)(const Options& options);
  std::string_view misuse; // the usage error when it does not
  int (*run)(const DeviceRecord& device, const Options& options);
};

// The commands that run() finds by name. The array's size is written out and has to follow the
// number of entries: with too few, the rest would be filled with empty names and null functions.
constexpr std::array<DeviceCommand, 11> deviceCommands{{
    {"set", someKnobs, "set needs at least one KNOB=VALUE.", set},
    {"boot", animateOrNot, "boot takes a UDID and --animate.",
     [](const DeviceRecord& device, const Options& options) {
       // animateOrNot lets through nothing but --animate, so having an option at all means to
       // animate.
       DeviceLauncher::boot(device, launchdSimPath(), !options.empty());
       return 0;
     }},
    {"rotate", oneOrientation, "rotate takes a UDID and a device orientation from 1 to 4.", rotate},
    {"shutdown", onlyUdid, "shutdown takes only a UDID.",
     [](const DeviceRecord& device, const Options&) {
       DeviceLauncher::shutdown(device);
       return 0;
     }},
    {"delete", onlyUdid, "delete takes only a UDID.",
     [](const DeviceRecord& device, const Options&) {
       DeviceSet::remove(device);
       return 0;
     }},
    {"pbcopy", onlyUdid, "pbcopy takes only a UDID.", pbcopy},
    {"hid-log", onlyUdid, "hid-log takes only a UDID.", hidLog},
    {"text", onlyUdid, "text takes only a UDID.",
     [](const DeviceRecord& device, const Options&) {
       std::cout << DeviceClient::connect(device)->textFieldContent();
       return 0;
     }},
    {"orientation", onlyUdid, "orientation takes only a UDID.",
     [](const DeviceRecord& device, const Options&) {
       std::cout << DeviceClient::connect(device)->interfaceOrientation() << "\n";
       return 0;
     }},
    {"clients", onlyUdid, "clients takes only a UDID.",
     [](const DeviceRecord& device, const Options&) {
       std::cout << DeviceClient::connect(device)->clients().dump() << "\n";
       return 0;
     }},
    {"replace-surface", onlyUdid, "replace-surface takes only a UDID.",
     [](const DeviceRecord& device, const Options&) {
       DeviceClient::connect(device)->replaceSurface();
       return 0;
     }},
}};

// Returns the exit status and reports wrong use by throwing. create and list are handled apart
// because they work on the whole set; the commands in the table start from the UDID of one
// existing device.
int run(const std::vector<std::string>& args) {
  if (args.empty()) throw UsageError("Missing command.");
  const std::string& command = args[0];
  const DeviceSet devices = DeviceSet::fromEnvironment();
  const std::vector<std::string> rest(args.begin() + 1, args.end());
  if (command == "create") return create(devices, rest);
  if (command == "list") {
    if (!rest.empty()) throw UsageError("list takes no arguments.");
    return list(devices);
  }
  const auto found = std::ranges::find(deviceCommands, command, &DeviceCommand::name);
  if (found == deviceCommands.end()) throw UsageError("Unknown command \"" + command + "\".");
  if (rest.empty()) throw UsageError(command + " needs a UDID.");
  // Skips the UDID. The check above makes sure there is one, without which begin() + 1 would pass
  // the end.
  const Options options(rest.begin() + 1, rest.end());
  // Comes before findDevice, so a call with both wrong options and an unknown UDID is reported as
  // wrong use.
  if (!found->accepts(options)) throw UsageError(std::string(found->misuse));
  return found->run(findDevice(devices, rest[0]), options);
}

} // namespace

// The status is what the command returned, which for pbcopy may be the one set by its knob.
// UsageError has to be caught first: it is a std::exception too, and the general handler would
// take it without printing the usage text.
int main(int argc, char** argv) {
  try {
    const int status = run(std::vector<std::string>(argv + 1, argv + argc));
    std::cout.flush();
    return status;
  } catch (const UsageError& error) {
    std::cerr << "virtual-sim: " << error.what() << "\n" << usageText;
    return 2;
  } catch (const std::exception& error) {
    std::cerr << "virtual-sim: " << error.what() << "\n";
    return 1;
  }
}
