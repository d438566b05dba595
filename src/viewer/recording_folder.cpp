#include "viewer/recording_folder.hpp"

#include "os/random_source.hpp"

#include <ctime>

namespace vemra::viewer {

RecordingFolder::RecordingFolder(std::filesystem::path folder, std::uint64_t limitBytes)
    : folder_(std::move(folder)), limitBytes_(limitBytes) {}

std::string RecordingFolder::newName(int pageId) {
  std::filesystem::create_directories(folder_);
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  // Random, so that no one can know the next name and lay anything there
  // for the recording to be written into.
  return "recording-" + std::string(stamp) + "-page" + std::to_string(pageId) + "-" + os::randomHex(8) + ".mp4";
}

std::optional<std::filesystem::path> RecordingFolder::offered(std::string_view name) const {
  // The exact match in the set comes before a path is built, so a name like "../x" yields nothing
  // unless it was offered.
  if (offered_.find(name) == offered_.end()) return std::nullopt;
  return path(std::string(name));
}

} // namespace vemra::viewer
