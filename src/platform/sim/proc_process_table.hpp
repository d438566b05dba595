#pragma once

#include "platform/process_table.hpp"

#include <ctime>
#include <functional>

namespace vemra::platform::sim {

// The process table read from /proc. Names are the kernel's command names,
// which keep the first 15 bytes of the executable's name.
class ProcProcessTable : public ProcessTable {
public:
  // One of clock_gettime's clocks, in seconds; a seam so tests can step the wall clock.
  using ClockReader = std::function<double(clockid_t)>;
  static double readClock(clockid_t clock);

  // Takes the wall clock at boot from `clocks` now, once: start times are
  // counted from it, so a later step of the wall clock moves none of them.
  explicit ProcProcessTable(const ClockReader& clocks = readClock);

  std::vector<ProcessInfo> processesNamed(std::string_view name) const override;
  std::optional<std::int32_t> childNamed(std::int32_t parent, std::string_view name) const override;
  std::optional<ProcessStartTime> startTime(std::int32_t pid) const override;

private:
  const double bootedAt_; // seconds since 1970-01-01 UTC
};

} // namespace vemra::platform::sim
