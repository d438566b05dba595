#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vemra::platform {

struct ProcessInfo {
  std::int32_t pid = 0;
  std::vector<std::string> arguments;
};

// Wall-clock time a process started, since 1970-01-01 UTC.
struct ProcessStartTime {
  std::int64_t seconds = 0;
  std::int64_t microseconds = 0;
};

// The machine's running processes. Abstract so the readiness wait can be
// tested with processes of any age.
class ProcessTable {
public:
  virtual ~ProcessTable() = default;
  // Every running process with that name; empty when none (or none readable).
  virtual std::vector<ProcessInfo> processesNamed(std::string_view name) const = 0;
  // A direct child of `parent` with that name; absent when there is none.
  virtual std::optional<std::int32_t> childNamed(std::int32_t parent, std::string_view name) const = 0;
  // Absent when the process is gone or its start cannot be read. A step of
  // the wall clock after the process started does not move it; two readings
  // may differ by a little where the platform works it out from its clocks.
  virtual std::optional<ProcessStartTime> startTime(std::int32_t pid) const = 0;
};

} // namespace vemra::platform
