#include "virtual-sim/hid_journal.hpp"

#include "virtual-sim/device_protocol.hpp"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

namespace vemra::virtual_sim {

HidJournal::HidJournal(const std::filesystem::path& path)
    : fd_(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644)) {
  if (fd_ < 0) throw DeviceError("Could not open the HID journal: " + std::string(std::strerror(errno)) + ".");
}

HidJournal::~HidJournal() { ::close(fd_); }

void HidJournal::record(const HidEvent& event, std::optional<std::uint64_t> composite) {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  nlohmann::json line = event.toJson();
  line["time"] = static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
  if (composite) line["composite"] = *composite;
  const std::string text = line.dump() + "\n";
  // One write per line: with O_APPEND a reader never sees half a line.
  if (::write(fd_, text.data(), text.size()) < 0) {
    // A full disk loses journal lines, not input; the device goes on.
  }
}

} // namespace vemra::virtual_sim
