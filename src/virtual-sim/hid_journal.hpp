#pragma once

#include "virtual-sim/hid_event.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>

namespace vemra::virtual_sim {

// The device's record of every HID event it played, one JSON line each, in
// order: the event's fields (hid_event.hpp), "time" (seconds since
// 1970-01-01 UTC, when it was played) and, for the parts of a composite,
// "composite" (the composite's number, counting from 1 per boot).
// Started empty at every boot.
class HidJournal {
public:
  explicit HidJournal(const std::filesystem::path& path);
  ~HidJournal();
  HidJournal(const HidJournal&) = delete;
  HidJournal& operator=(const HidJournal&) = delete;

  void record(const HidEvent& event, std::optional<std::uint64_t> composite);

private:
  int fd_;
};

} // namespace vemra::virtual_sim
