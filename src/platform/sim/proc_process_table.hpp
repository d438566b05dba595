#pragma once

#include "platform/process_table.hpp"

namespace vemra::platform::sim {

// The process table read from /proc. Names are the kernel's command names,
// which keep the first 15 bytes of the executable's name.
class ProcProcessTable : public ProcessTable {
public:
  std::vector<ProcessInfo> processesNamed(std::string_view name) const override;
  std::optional<std::int32_t> childNamed(std::int32_t parent, std::string_view name) const override;
  std::optional<ProcessStartTime> startTime(std::int32_t pid) const override;
};

} // namespace vemra::platform::sim
