/*
 * Keeps virtual devices on disk, one folder per device inside a set folder, and works out whether
 * each one is running. A device's record holds its identity, screen and knobs; a second file in
 * the same folder names the process running it. The record stores no state: that comes from the
 * second file, checked against /proc at each call, so a leftover file does not make a dead device
 * look alive. Both files are written through one atomic writer and read through one size-limited
 * reader. Creating a device makes the folder first and saves the record last, and listing skips
 * folders without a usable record.
 */
#include "virtual-sim/device_set.hpp"

#include "virtual-sim/device_protocol.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <random>
#include <sstream>
#include <system_error>
#include <tuple>
#include <unistd.h>

namespace vemra::virtual_sim {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t maxRecordBytes = 64 * 1024;
constexpr std::size_t maxNameBytes = 256;
// Checked when a device is created and again when its record is loaded, so an edited file is held
// to the same bound.
constexpr std::uint32_t maxScreenSide = 16384;

// A file's text; absent when it is longer than `limit`, or cannot be read,
// with the system's error in `error` where one is asked for.
std::optional<std::string> readSmallFile(const fs::path& path, std::size_t limit, std::error_code* error = nullptr) {
  std::error_code failed;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) failed.assign(errno, std::generic_category());
  // One byte more than the limit, so a file that is too long shows as got > limit. The size is not
  // asked for beforehand, because files under /proc report a size of 0.
  std::string text(limit + 1, '\0');
  std::size_t got = 0;
  while (fd >= 0 && got < text.size()) {
    const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) failed.assign(errno, std::generic_category());
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (fd >= 0) ::close(fd);
  // A file over the limit gives no text but leaves this error clear, which is how listing() tells
  // an oversized record from an unreadable one.
  if (error) *error = failed;
  if (failed || got > limit) return std::nullopt;
  text.resize(got);
  return text;
}

// Writes a file whole or not at all: a reader never sees half a record.
void writeAtomically(const fs::path& path, const std::string& text) {
  // The temporary file sits beside its target so that the rename stays within one file system,
  // where it replaces the old file in a single step. The process id keeps two processes from
  // writing to the same temporary file.
  const fs::path temporary = path.string() + ".tmp" + std::to_string(::getpid());
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << text;
    // Buffered text may reach the file only here, so the stream is tested after the flush. The
    // enclosing block closes the file before the rename.
    out.flush();
    if (!out) throw DeviceError("Could not write " + path.string() + ".");
  }
  std::error_code error;
  fs::rename(temporary, path, error);
  if (error) {
    fs::remove(temporary, error);
    throw DeviceError("Could not write " + path.string() + ".");
  }
}

bool parseSwitch(std::string_view name, std::string_view value) {
  if (value == "true" || value == "1") return true;
  if (value == "false" || value == "0") return false;
  throw DeviceError("The knob " + std::string(name) + " takes true or false, not \"" + std::string(value) + "\".");
}

// strtol stops at the first character it cannot use: "12ms" leaves `end` at "m" and is refused.
// Empty text needs its own test, as `end` then already points at the terminator. A number too
// large for long comes back as LONG_MAX and fails the range test.
int parseNumber(std::string_view name, std::string_view value, long max) {
  const std::string text(value);
  char* end = nullptr;
  const long number = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || number < 0 || number > max) {
    throw DeviceError("The knob " + std::string(name) + " takes a number from 0 to " + std::to_string(max) +
                      ", not \"" + text + "\".");
  }
  return static_cast<int>(number);
}

// toJson() writes these words and Knobs::set() compares against them, so changing one makes saved
// records that hold the old word fail to load.
const char* screenClassName(Knobs::ScreenClass value) {
  switch (value) {
  case Knobs::ScreenClass::present: return "present";
  case Knobs::ScreenClass::missing: return "missing";
  case Knobs::ScreenClass::noInitializer: return "no-initializer";
  case Knobs::ScreenClass::noScreen: return "no-screen";
  }
  return "present";
}

// Turns a JSON value into the text Knobs::set() takes, so records pass the same checks as typed
// values: true becomes "true" and 250 becomes "250". Fractions, null, arrays and objects are
// refused.
std::string valueText(const nlohmann::json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_boolean()) return value.get<bool>() ? "true" : "false";
  if (value.is_number_integer()) return std::to_string(value.get<std::int64_t>());
  throw DeviceError("A knob's value must be a string, a boolean or an integer.");
}

// Puts hyphens before digits 8, 12, 16 and 20, giving groups of 8-4-4-4-12 and 36 characters in
// all. Nothing here checks for a clash; create() does, by trying to make the folder.
std::string newUdid() {
  std::random_device random;
  std::uniform_int_distribution<int> digit(0, 15);
  std::string udid;
  for (int i = 0; i < 32; ++i) {
    if (i == 8 || i == 12 || i == 16 || i == 20) udid += '-';
    udid += "0123456789ABCDEF"[digit(random)];
  }
  return udid;
}

} // namespace

// These words are also the stored form in the runtime file, where DeviceRuntime::read() matches
// them exactly.
const char* stateName(DeviceState state) {
  switch (state) {
  case DeviceState::shutdown: return "Shutdown";
  case DeviceState::booting: return "Booting";
  case DeviceState::booted: return "Booted";
  case DeviceState::shuttingDown: return "Shutting Down";
  }
  return "Shutdown";
}

const char* transportName(HidTransport transport) { return transport == HidTransport::dtuhid ? "dtuhid" : "indigo"; }

// Values are parsed before they are assigned, so a refused one leaves the knob as it was. Unknown
// names throw, which means that a record naming a knob no longer known here does not load, and its
// device drops out of listing().
void Knobs::set(std::string_view name, std::string_view value) {
  for (const auto& [switchName, member] : switches) {
    if (name == switchName) {
      this->*member = parseSwitch(name, value);
      return;
    }
  }
  if (name == "screen-class") {
    for (auto candidate :
         {ScreenClass::present, ScreenClass::missing, ScreenClass::noInitializer, ScreenClass::noScreen}) {
      if (value == screenClassName(candidate)) {
        screenClass = candidate;
        return;
      }
    }
    throw DeviceError("The knob screen-class takes present, missing, no-initializer or no-screen, not \"" +
                      std::string(value) + "\".");
  } else if (name == "transport") {
    if (value == "dtuhid")
      transport = HidTransport::dtuhid;
    else if (value == "indigo")
      transport = HidTransport::indigo;
    else
      throw DeviceError("The knob transport takes dtuhid or indigo, not \"" + std::string(value) + "\".");
  } else if (name == "pbcopy-exit-status") {
    pbcopyExitStatus = parseNumber(name, value, 255);
  } else if (name == "hid-send-delay-ms") {
    hidSendDelayMs = parseNumber(name, value, 1000);
  } else {
    throw DeviceError("Unknown knob \"" + std::string(name) + "\".");
  }
}

nlohmann::json Knobs::toJson() const {
  nlohmann::json json{
      {"screen-class", screenClassName(screenClass)},
      {"transport", transportName(transport)},
      {"pbcopy-exit-status", pbcopyExitStatus},
      {"hid-send-delay-ms", hidSendDelayMs},
  };
  // The same table of names and members drives set(), so a switch added there is both saved and
  // loaded without a change here.
  for (const auto& [name, member] : switches) json[std::string(name)] = this->*member;
  return json;
}

// Knobs that the JSON does not name keep the defaults of a fresh Knobs.
Knobs Knobs::fromJson(const nlohmann::json& json) {
  if (!json.is_object()) throw DeviceError("The knobs must be a JSON object.");
  Knobs knobs;
  for (const auto& [name, value] : json.items()) knobs.set(name, valueText(value));
  return knobs;
}

namespace {

// The runtime file's record while the process it names is still the device's
// launchd_sim: not once it is gone, nor when its number went to another.
std::optional<DeviceRuntime> liveRuntime(const fs::path& path) {
  const auto runtime = DeviceRuntime::read(path);
  if (!runtime) return std::nullopt;
  const auto process = ProcessStat::read(runtime->pid);
  // The start time tells a reused process id apart: if the file says pid 4321 started at tick 900
  // and /proc now says 1500, it is another process, even if it is also a launchd_sim. The kernel
  // cuts this name to 15 bytes, so a longer executable name would not match.
  if (!process || process->name != "launchd_sim" || process->startTicks != runtime->startTicks) return std::nullopt;
  return runtime;
}

} // namespace

DeviceState DeviceRecord::state() const {
  const auto runtime = liveRuntime(runtimePath());
  return runtime ? runtime->state : DeviceState::shutdown;
}

// Also gives the process of a device that is still booting or shutting down. It looks afresh, so
// its answer can differ from a state() taken a moment earlier.
std::optional<pid_t> DeviceRecord::processId() const {
  const auto runtime = liveRuntime(runtimePath());
  if (!runtime) return std::nullopt;
  return runtime->pid;
}

fs::path DeviceRecord::socketPath() const { return folder / socketFileName; }
fs::path DeviceRecord::journalPath() const { return folder / "hid.jsonl"; }
fs::path DeviceRecord::frameLogPath() const { return folder / "frames.log"; }
fs::path DeviceRecord::runtimePath() const { return folder / "runtime.json"; }
fs::path DeviceRecord::logPath() const { return folder / "device.log"; }
// listing() spells this file name out itself; the two must change together.
fs::path DeviceRecord::recordPath() const { return folder / "device.json"; }

// The folder is left out: fromJson() takes it from where the record was found, so a moved set
// still works.
nlohmann::json DeviceRecord::toJson() const {
  return {{"udid", udid},   {"name", name},           {"pixelWidth", pixelWidth}, {"pixelHeight", pixelHeight},
          {"scale", scale}, {"knobs", knobs.toJson()}};
}

DeviceRecord DeviceRecord::fromJson(const nlohmann::json& json, fs::path folder) {
  try {
    DeviceRecord record;
    record.udid = json.at("udid").get<std::string>();
    record.name = json.at("name").get<std::string>();
    record.pixelWidth = json.at("pixelWidth").get<std::uint32_t>();
    record.pixelHeight = json.at("pixelHeight").get<std::uint32_t>();
    record.scale = json.at("scale").get<double>();
    if (json.contains("knobs")) record.knobs = Knobs::fromJson(json.at("knobs"));
    record.folder = std::move(folder);
    // Writing !(scale > 0) also refuses NaN, for which each ordering comparison is false; infinity
    // passes that test and needs isfinite. A stored width of -1 converts to 4294967295 and fails
    // the upper bound.
    if (record.udid.empty() || record.udid.size() > maxUdidLength || record.pixelWidth == 0 ||
        record.pixelHeight == 0 || record.pixelWidth > maxScreenSide || record.pixelHeight > maxScreenSide ||
        !(record.scale > 0) || !std::isfinite(record.scale))
      throw DeviceError("The device record has an invalid value.");
    return record;
  } catch (const nlohmann::json::exception&) {
    throw DeviceError("The device record is incomplete.");
  }
}

// The first usable variable wins. An empty device set variable counts as unset, and a relative
// XDG_STATE_HOME is ignored. Without HOME the path is relative, so the set then depends on the
// working directory.
DeviceSet DeviceSet::fromEnvironment() {
  if (const char* set = std::getenv(deviceSetVariable); set != nullptr && *set != '\0') return DeviceSet(set);
  if (const char* state = std::getenv("XDG_STATE_HOME"); state != nullptr && *state == '/')
    return DeviceSet(fs::path(state) / "vemra-virtual-sim");
  const char* home = std::getenv("HOME");
  return DeviceSet(fs::path(home != nullptr ? home : ".") / ".local" / "state" / "vemra-virtual-sim");
}

DeviceListing DeviceSet::listing() const {
  DeviceListing listing;
  const auto unreadable = [&listing](const fs::path& folder, const std::error_code& error) {
    // A missing file is normal here: create() makes the folder before the record, and a device may
    // be deleted during the walk.
    if (error != std::errc::no_such_file_or_directory) listing.unreadable.push_back({folder, error.message()});
  };
  std::error_code error;
  for (fs::directory_iterator it(folder_, error), end; !error && it != end; it.increment(error)) {
    std::error_code readError;
    // symlink_status does not follow links, so a link to a device folder is not listed. If the
    // status fails, the type is not a directory either, and the entry is reported just once.
    const fs::file_type type = it->symlink_status(readError).type();
    if (readError) unreadable(it->path(), readError);
    if (type != fs::file_type::directory) continue;
    const auto text = readSmallFile(it->path() / "device.json", maxRecordBytes, &readError);
    if (readError) unreadable(it->path(), readError);
    if (!text) continue;
    // A record half written or of no use is one being made: left out without a word.
    const auto json = nlohmann::json::parse(*text, nullptr, false);
    if (json.is_discarded()) continue;
    // JSON that parses but is no valid record, such as a bare 42, throws DeviceError here and is
    // skipped too.
    try {
      listing.records.push_back(DeviceRecord::fromJson(json, it->path()));
    } catch (const DeviceError&) {}
  }
  // Directory order is unspecified. Names may repeat, so the udid settles ties and keeps the order
  // stable between calls.
  std::sort(listing.records.begin(), listing.records.end(), [](const DeviceRecord& a, const DeviceRecord& b) {
    return std::tie(a.name, a.udid) < std::tie(b.name, b.udid);
  });
  return listing;
}

std::vector<DeviceRecord> DeviceSet::list() const { return listing().records; }

// Compares the udid inside each record, not the folder's name, and is case-sensitive. Each call
// reads the whole set from disk.
std::optional<DeviceRecord> DeviceSet::find(std::string_view udid) const {
  if (udid.empty() || udid.size() > maxUdidLength) return std::nullopt;
  for (auto& record : list()) {
    if (record.udid == udid) return std::move(record);
  }
  return std::nullopt;
}

// Checks its arguments before touching the disk, so refused ones leave nothing behind. Names need
// not be unique.
DeviceRecord DeviceSet::create(const std::string& name, std::uint32_t pixelWidth, std::uint32_t pixelHeight,
                               double scale, const Knobs& knobs) const {
  if (name.empty() || name.size() > maxNameBytes) throw DeviceError("A device name needs 1 to 256 bytes.");
  // Unsigned matters: where char is signed, the bytes of non-ASCII UTF-8 letters would be negative
  // and fail the < 0x20 test.
  for (unsigned char c : name) {
    if (c < 0x20 || c == 0x7F) throw DeviceError("A device name may not hold control characters.");
  }
  if (pixelWidth == 0 || pixelHeight == 0 || pixelWidth > maxScreenSide || pixelHeight > maxScreenSide)
    throw DeviceError("A screen side must be 1 to 16384 pixels.");
  if (!(scale > 0 && scale <= 10)) throw DeviceError("A screen scale must be above 0 and at most 10.");
  std::error_code error;
  fs::create_directories(folder_, error);
  if (error) throw DeviceError("Could not create the device set " + folder_.string() + ": " + error.message() + ".");
  DeviceRecord record;
  record.name = name;
  record.pixelWidth = pixelWidth;
  record.pixelHeight = pixelHeight;
  record.scale = scale;
  record.knobs = knobs;
  for (int attempt = 0; attempt < 8 && record.folder.empty(); ++attempt) {
    record.udid = newUdid();
    const fs::path folder = folder_ / record.udid;
    // True only for the caller that really made the folder, so two processes cannot claim the same
    // udid. If it already exists, the next round draws a new one, up to 8 times.
    if (fs::create_directory(folder, error)) {
      // The control socket inside is the device's whole interface: owner only.
      fs::permissions(folder, fs::perms::owner_all, error);
      record.folder = folder;
    }
  }
  if (record.folder.empty()) throw DeviceError("Could not create a device folder in " + folder_.string() + ".");
  // Until this line the folder holds no record, so listing() passes over it.
  save(record);
  return record;
}

void DeviceSet::save(const DeviceRecord& record) {
  writeAtomically(record.recordPath(), record.toJson().dump(2) + "\n");
}

void DeviceSet::remove(const DeviceRecord& record) {
  const DeviceState state = record.state();
  // Booting and shutting down count as in use as well, since a live process still works in the
  // folder.
  if (state != DeviceState::shutdown)
    throw DeviceError(std::string("Unable to delete a device in state ") + stateName(state) + ".");
  std::error_code error;
  // A folder that is already gone is no error for remove_all.
  fs::remove_all(record.folder, error);
  if (error) throw DeviceError("Could not delete " + record.folder.string() + ": " + error.message() + ".");
}

// liveRuntime() accepts the file only if `startTicks` equals what ProcessStat reads for `pid`; any
// other value makes the device count as shut down.
void DeviceRuntime::write(const fs::path& path, const DeviceRuntime& runtime) {
  const nlohmann::json json{
      {"pid", runtime.pid}, {"startTicks", runtime.startTicks}, {"state", stateName(runtime.state)}};
  writeAtomically(path, json.dump() + "\n");
}

std::optional<DeviceRuntime> DeviceRuntime::read(const fs::path& path) {
  const auto text = readSmallFile(path, 4096);
  if (!text) return std::nullopt;
  const auto json = nlohmann::json::parse(*text, nullptr, false);
  // A failed parse gives a discarded value, which is not an object, so this one test covers both
  // cases.
  if (!json.is_object()) return std::nullopt;
  try {
    DeviceRuntime runtime;
    runtime.pid = json.at("pid").get<pid_t>();
    runtime.startTicks = json.at("startTicks").get<unsigned long long>();
    const auto state = json.at("state").get<std::string>();
    // Shutdown is not among the candidates: a device that is shut down has no runtime, so a file
    // saying so is treated as none.
    for (auto candidate : {DeviceState::booting, DeviceState::booted, DeviceState::shuttingDown}) {
      if (state == stateName(candidate)) {
        runtime.state = candidate;
        // Zero and negative numbers mean process groups to kill(), so they must not get out as a
        // process id.
        return runtime.pid > 0 ? std::optional(runtime) : std::nullopt;
      }
    }
  } catch (const nlohmann::json::exception&) {}
  return std::nullopt;
}

// A process that has exited keeps its /proc entry until its parent collects it; here it counts as
// gone.
std::optional<ProcessStat> ProcessStat::read(pid_t pid) {
  const auto stat = readIncludingZombies(pid);
  if (!stat || stat->zombie) return std::nullopt;
  return stat;
}

// The command name may itself hold spaces and parentheses: it ends at the
// last ')'.
std::optional<ProcessStat> ProcessStat::readIncludingZombies(pid_t pid) {
  if (pid <= 0) return std::nullopt;
  const auto text = readSmallFile("/proc/" + std::to_string(pid) + "/stat", 4096);
  if (!text) return std::nullopt;
  const auto open = text->find('(');
  const auto close = text->rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open) return std::nullopt;
  ProcessStat stat;
  // For "4321 (a) b) S 1" this gives "a) b", and the fields after it start at "S".
  stat.name = text->substr(open + 1, close - open - 1);
  std::istringstream fields(text->substr(close + 1));
  std::string field;
  std::vector<std::string> rest; // fields 3 onwards
  while (fields >> field && rest.size() < 20) rest.push_back(field);
  // rest[i] is field i + 3 of the line: the state is rest[0], the parent rest[1], and the start
  // time, field 22, is rest[19]. That is why exactly 20 are needed.
  if (rest.size() < 20) return std::nullopt;
  stat.zombie = rest[0] == "Z" || rest[0] == "X" || rest[0] == "x";
  try {
    stat.parent = static_cast<pid_t>(std::stol(rest[1]));
    stat.startTicks = std::stoull(rest[19]);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  return stat;
}

} // namespace vemra::virtual_sim
