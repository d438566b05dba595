#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace vemra::viewer {

// Where the pages' recordings go (--record-dir), and which of them may be
// downloaded: only files the viewer named and finished, never a name a
// request makes up. Used on the viewer's thread.
class RecordingFolder {
public:
  RecordingFolder(std::filesystem::path folder, std::uint64_t limitBytes);

  // A new recording's file name, which no one can guess ahead:
  // recording-<local time>-page<id>-<16 random hex digits>.mp4. Throws
  // std::system_error (std::filesystem::filesystem_error when the folder
  // cannot be made).
  std::string newName(int pageId);
  std::filesystem::path path(const std::string& name) const { return folder_ / name; }
  // The finished recording `name` may be downloaded from now on.
  void offer(const std::string& name) { offered_.insert(name); }
  // The file of an offered recording, or absent.
  std::optional<std::filesystem::path> offered(std::string_view name) const;
  std::uint64_t limitBytes() const { return limitBytes_; }

private:
  std::filesystem::path folder_;
  std::uint64_t limitBytes_;
  std::set<std::string, std::less<>> offered_;
};

} // namespace vemra::viewer
