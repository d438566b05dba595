#include "platform/sim/proc_process_table.hpp"

#include "virtual-sim/device_set.hpp"

#include <charconv>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace vemra::platform::sim {
namespace {

constexpr std::size_t kernelNameLength = 15;

// Absent when the file cannot be opened or read: a process that ends between
// the two leaves a file whose reading fails (ESRCH), which the stream buffer
// throws.
std::optional<std::string> readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  try {
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  } catch (const std::ios_base::failure&) {
    return std::nullopt;
  }
}

std::vector<std::int32_t> allPids() {
  std::vector<std::int32_t> pids;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().string();
    std::int32_t pid = 0;
    const auto [end, status] = std::from_chars(name.data(), name.data() + name.size(), pid);
    if (status == std::errc() && end == name.data() + name.size() && pid > 0) pids.push_back(pid);
  }
  return pids;
}

bool nameMatches(const std::string& kernelName, std::string_view name) {
  return kernelName == name.substr(0, kernelNameLength);
}

std::vector<std::string> arguments(std::int32_t pid) {
  std::vector<std::string> result;
  const auto text = readFile("/proc/" + std::to_string(pid) + "/cmdline");
  if (!text) return result;
  std::size_t start = 0;
  while (start < text->size()) {
    const auto end = text->find('\0', start);
    const auto stop = end == std::string::npos ? text->size() : end;
    result.push_back(text->substr(start, stop - start));
    start = stop + 1;
  }
  return result;
}

// The wall clock at boot, from the two clocks read side by side. A reading
// that the scheduler cut in two would be off by the pause: of a few
// readings, the one whose boot-clock reads lie closest together is kept.
double bootedAtSeconds(const ProcProcessTable::ClockReader& clocks) {
  double bootedAt = 0;
  double narrowest = 1e9;
  for (int attempt = 0; attempt < 5 && narrowest > 50e-6; ++attempt) {
    const double before = clocks(CLOCK_BOOTTIME);
    const double wall = clocks(CLOCK_REALTIME);
    const double after = clocks(CLOCK_BOOTTIME);
    if (after - before < narrowest) {
      narrowest = after - before;
      bootedAt = wall - (before + after) / 2;
    }
  }
  return bootedAt;
}

} // namespace

double ProcProcessTable::readClock(clockid_t clock) {
  timespec now{};
  clock_gettime(clock, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

ProcProcessTable::ProcProcessTable(const ClockReader& clocks) : bootedAt_(bootedAtSeconds(clocks)) {}

std::vector<ProcessInfo> ProcProcessTable::processesNamed(std::string_view name) const {
  std::vector<ProcessInfo> found;
  for (const auto pid : allPids()) {
    const auto stat = virtual_sim::ProcessStat::readIncludingZombies(pid);
    if (stat && nameMatches(stat->name, name)) found.push_back({pid, arguments(pid)});
  }
  return found;
}

std::optional<std::int32_t> ProcProcessTable::childNamed(std::int32_t parent, std::string_view name) const {
  for (const auto pid : allPids()) {
    const auto stat = virtual_sim::ProcessStat::readIncludingZombies(pid);
    if (stat && stat->parent == parent && nameMatches(stat->name, name)) return pid;
  }
  return std::nullopt;
}

// The kernel counts a start in clock ticks since boot, which no clock step
// moves; the wall clock at boot, from the two clocks, is finer than
// /proc/stat's btime. As on a Mac, whose kernel keeps the wall-clock time a
// process started, every reading of one process by one table is the same.
std::optional<ProcessStartTime> ProcProcessTable::startTime(std::int32_t pid) const {
  const auto stat = virtual_sim::ProcessStat::readIncludingZombies(pid);
  const long ticksPerSecond = sysconf(_SC_CLK_TCK);
  if (!stat || ticksPerSecond <= 0) return std::nullopt;
  const double startedAt = bootedAt_ + static_cast<double>(stat->startTicks) / static_cast<double>(ticksPerSecond);
  const auto micros = static_cast<std::int64_t>(startedAt * 1e6);
  return ProcessStartTime{micros / 1'000'000, micros % 1'000'000};
}

} // namespace vemra::platform::sim
