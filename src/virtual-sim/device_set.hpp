#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace vemra::virtual_sim {

// The device set's folder comes from this variable when it is set and not
// empty; otherwise $XDG_STATE_HOME/vemra-virtual-sim, or
// ~/.local/state/vemra-virtual-sim.
inline constexpr const char* deviceSetVariable = "VEMRA_VIRTUAL_SIM_DEVICE_SET";
inline constexpr std::size_t maxUdidLength = 64;

enum class DeviceState { shutdown, booting, booted, shuttingDown };
// "Shutdown", "Booting", "Booted", "Shutting Down".
const char* stateName(DeviceState state);

enum class HidTransport { dtuhid, indigo };
const char* transportName(HidTransport transport); // "dtuhid", "indigo"

// Failures to produce on purpose. Each has a name used on the command line
// (`virtual-sim set UDID name=value`) and in the device record. The first
// four are for the platform library to act on; the device acts on the rest.
struct Knobs {
  enum class ScreenClass { present, missing, noInitializer, noScreen };

  bool runtimeMissing = false;                    // "runtime-missing": frameworks fail to load
  bool hidClientClassMissing = false;             // "hid-client-class-missing"
  ScreenClass screenClass = ScreenClass::present; // "screen-class": present|missing|no-initializer|no-screen
  bool noScreenInfo = false;                      // "no-screen-info": the device reports no screen info
  bool orientationUnreadable = false;             // "orientation-unreadable": "orientation" fails
  bool framebufferError = false;                  // "framebuffer-error": "framebuffer" fails
  bool noSurface = false;                         // "no-surface": the device has no surface; attach yields none
  bool hidConnectFails = false;                   // "hid-connect-fails": "hid-connect" fails
  bool hidSendFails = false;                      // "hid-send-fails": every "hid" fails (and is not played)
  HidTransport transport = HidTransport::dtuhid;  // "transport": dtuhid|indigo
  bool dtuhiddChild = false;                      // "dtuhidd-child": the device runs a child named dtuhidd
  int pbcopyExitStatus = 0;                       // "pbcopy-exit-status": 0..255; non-zero fails pbcopy
  int hidSendDelayMs = 0;                         // "hid-send-delay-ms": 0..1000; every "hid" is held this long

  // The knobs that are switches, by name.
  static constexpr std::pair<std::string_view, bool Knobs::*> switches[] = {
      {"runtime-missing", &Knobs::runtimeMissing},     {"hid-client-class-missing", &Knobs::hidClientClassMissing},
      {"no-screen-info", &Knobs::noScreenInfo},        {"orientation-unreadable", &Knobs::orientationUnreadable},
      {"framebuffer-error", &Knobs::framebufferError}, {"no-surface", &Knobs::noSurface},
      {"hid-connect-fails", &Knobs::hidConnectFails},  {"hid-send-fails", &Knobs::hidSendFails},
      {"dtuhidd-child", &Knobs::dtuhiddChild},
  };

  // Sets one knob from its name and text value ("true"/"false"/"1"/"0" for
  // switches). Throws DeviceError naming the problem.
  void set(std::string_view name, std::string_view value);
  nlohmann::json toJson() const;
  // Unknown names and wrong types are errors (DeviceError).
  static Knobs fromJson(const nlohmann::json& json);
};

// One device of the set, as recorded in its folder (device.json), plus where
// that folder is. The folder is found by listing the set, never built from a
// caller's UDID.
struct DeviceRecord {
  std::string udid;
  std::string name;
  std::uint32_t pixelWidth = 0;
  std::uint32_t pixelHeight = 0;
  double scale = 1;
  Knobs knobs;
  std::filesystem::path folder;

  // Live state, read from the device's runtime file and /proc: a device
  // whose process is gone (or is not a launchd_sim any more) is shutdown.
  DeviceState state() const;
  // The device process, when there is one alive.
  std::optional<pid_t> processId() const;

  std::filesystem::path socketPath() const;
  std::filesystem::path journalPath() const;  // hid.jsonl: one JSON line per HID event
  std::filesystem::path frameLogPath() const; // frames.log: "<counter> <CLOCK_MONOTONIC ns>" per animated frame
  std::filesystem::path runtimePath() const;  // runtime.json: pid, start time, state
  std::filesystem::path logPath() const;      // device.log: the device's standard error; notes each detach
  std::filesystem::path recordPath() const;   // device.json

  nlohmann::json toJson() const; // without the folder
  static DeviceRecord fromJson(const nlohmann::json& json, std::filesystem::path folder);
};

// A device folder of the set whose record cannot be read, for a reason
// other than its not being there (a device being made has none yet).
struct UnreadableFolder {
  std::filesystem::path folder;
  std::string reason; // the system's text, such as "Permission denied"
};

struct DeviceListing {
  std::vector<DeviceRecord> records; // ordered by name then UDID
  std::vector<UnreadableFolder> unreadable;
};

class DeviceSet {
public:
  explicit DeviceSet(std::filesystem::path folder) : folder_(std::move(folder)) {}
  // The set named by the environment (see deviceSetVariable).
  static DeviceSet fromEnvironment();

  const std::filesystem::path& folder() const { return folder_; }

  // Every readable device record, and the device folders that cannot be read.
  DeviceListing listing() const;
  // The listing's records alone.
  std::vector<DeviceRecord> list() const;
  // Exact, case-sensitive match of the UDID among the listed records.
  std::optional<DeviceRecord> find(std::string_view udid) const;
  // Creates the folder and record of a new device with a fresh UDID.
  // Throws DeviceError for a bad name, size or scale.
  DeviceRecord create(const std::string& name, std::uint32_t pixelWidth, std::uint32_t pixelHeight, double scale,
                      const Knobs& knobs) const;
  // Rewrites the record (atomically) after its knobs changed.
  static void save(const DeviceRecord& record);
  // Removes a shut-down device's folder; throws DeviceError when it runs.
  static void remove(const DeviceRecord& record);

private:
  std::filesystem::path folder_;
};

// The runtime file the device process keeps (runtime.json): written at each
// state change, removed at the end. The start time is the process's start
// in clock ticks after boot (field 22 of /proc/<pid>/stat) so a reused pid
// is not taken for the device.
struct DeviceRuntime {
  pid_t pid = 0;
  unsigned long long startTicks = 0;
  DeviceState state = DeviceState::booting;

  static void write(const std::filesystem::path& path, const DeviceRuntime& runtime);
  static std::optional<DeviceRuntime> read(const std::filesystem::path& path);
};

// Process start time in clock ticks after boot, and the process's name, from
// /proc/<pid>/stat.
struct ProcessStat {
  std::string name;
  pid_t parent = 0;
  unsigned long long startTicks = 0;
  bool zombie = false; // ended, not yet reaped by its parent
  // Absent when the process does not exist or is a zombie.
  static std::optional<ProcessStat> read(pid_t pid);
  // Absent only when the process does not exist.
  static std::optional<ProcessStat> readIncludingZombies(pid_t pid);
};

} // namespace vemra::virtual_sim
