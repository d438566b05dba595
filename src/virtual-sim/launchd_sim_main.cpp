// The virtual device process: `launchd_sim --device-folder DIR --udid UDID
// [--ready-fd N] [--animate]`, started by `virtual-sim boot`. It reports
// "ready" (or "error: <text>") as one line on the readiness descriptor.
#include "virtual-sim/device_server.hpp"
#include "virtual-sim/device_set.hpp"

#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <optional>
#include <string>
#include <sys/file.h>
#include <unistd.h>

using namespace vemra::virtual_sim;

namespace {

struct Options {
  std::filesystem::path folder;
  std::string udid;
  int readyFd = -1;
  bool animate = false;
};

std::optional<Options> parseOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == "--device-folder" && hasValue)
      options.folder = argv[++i];
    else if (arg == "--udid" && hasValue)
      options.udid = argv[++i];
    else if (arg == "--ready-fd" && hasValue)
      options.readyFd = std::atoi(argv[++i]);
    else if (arg == "--animate")
      options.animate = true;
    else
      return std::nullopt;
  }
  if (options.folder.empty() || options.udid.empty()) return std::nullopt;
  return options;
}

void report(int fd, const std::string& line) {
  if (fd < 0) return;
  const std::string text = line + "\n";
  if (::write(fd, text.data(), text.size()) < 0) {
    // Nobody waits for the report any more; the device goes on regardless.
  }
  ::close(fd);
}

DeviceRecord readRecord(const Options& options) {
  std::ifstream in(options.folder / "device.json");
  const auto json = nlohmann::json::parse(in, nullptr, false);
  if (json.is_discarded()) throw DeviceError("The device record cannot be read.");
  DeviceRecord record = DeviceRecord::fromJson(json, options.folder);
  if (record.udid != options.udid) throw DeviceError("The device folder belongs to another device.");
  return record;
}

DeviceRuntime runtime(DeviceState state) {
  DeviceRuntime runtime;
  runtime.pid = ::getpid();
  runtime.startTicks = ProcessStat::read(runtime.pid).value_or(ProcessStat{}).startTicks;
  runtime.state = state;
  return runtime;
}

// The device, claimed for the life of the process: its lock, so two
// processes never serve one device, and its runtime file, which goes with it.
class DeviceClaim {
public:
  explicit DeviceClaim(const DeviceRecord& record) : lock_(lock(record.folder)), runtimePath_(record.runtimePath()) {}
  ~DeviceClaim() {
    std::error_code ignored;
    std::filesystem::remove(runtimePath_, ignored);
    ::close(lock_);
  }
  DeviceClaim(const DeviceClaim&) = delete;
  DeviceClaim& operator=(const DeviceClaim&) = delete;

  void record(DeviceState state) const { DeviceRuntime::write(runtimePath_, runtime(state)); }

private:
  static int lock(const std::filesystem::path& folder) {
    const int fd = ::open((folder / "device.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) throw DeviceError("Could not open the device's lock: " + std::string(std::strerror(errno)) + ".");
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      ::close(fd);
      throw DeviceError("The device is already running.");
    }
    return fd;
  }

  int lock_;
  std::filesystem::path runtimePath_;
};

// Font caches are process-wide; letting go of them at the end keeps leak
// checkers quiet.
struct FontCaches {
  ~FontCaches() {
    cairo_debug_reset_static_data();
    FcFini();
  }
};

} // namespace

int main(int argc, char** argv) {
  const auto options = parseOptions(argc, argv);
  if (!options) {
    std::fprintf(stderr, "usage: launchd_sim --device-folder DIR --udid UDID [--ready-fd N] [--animate]\n");
    return 2;
  }
  std::signal(SIGPIPE, SIG_IGN);
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&stopSignals, signal);
  sigprocmask(SIG_BLOCK, &stopSignals, nullptr);

  const FontCaches fontCaches;
  int readyFd = options->readyFd;
  try {
    const DeviceRecord record = readRecord(*options);
    const DeviceClaim claim(record);
    claim.record(DeviceState::booting);
    DeviceServer server(record, options->animate);
    claim.record(DeviceState::booted);
    report(readyFd, "ready");
    readyFd = -1;
    server.run();
    claim.record(DeviceState::shuttingDown);
    return 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "launchd_sim: %s\n", error.what());
    report(readyFd, std::string("error: ") + error.what());
    return 1;
  }
}
