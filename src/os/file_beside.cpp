/*
 * Replaces a file in two steps, so that whoever opens the target's name gets the old file or the
 * new one, never a mix. createFileBeside makes the new file in the target's own folder, because
 * rename cannot cross file systems. The caller writes and syncs it before moveIntoPlace, which
 * syncs only the folder.
 */
#include "os/file_beside.hpp"

#include "os/random_source.hpp"

#include <cerrno>
#include <string>
#include <fcntl.h>
#include <system_error>
#include <unistd.h>

namespace vemra::os {
namespace {

[[noreturn]] void throwError(int error) { throw std::system_error(error, std::generic_category()); }

// Enough tries that only a folder we may not write in, or an attacker who
// reads our random numbers, ends them.
constexpr int attempts = 100;

std::filesystem::path folderOf(const std::filesystem::path& target) {
  const auto folder = target.parent_path();
  // A bare name such as "a.txt" has an empty parent, which open would refuse.
  return folder.empty() ? "." : folder;
}

} // namespace

FileBeside createFileBeside(const std::filesystem::path& target) {
  for (int attempt = 0; attempt < attempts; ++attempt) {
    auto path = folderOf(target) / ("." + target.filename().string() + "." + randomHex(8));
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd >= 0) return {fd, std::move(path)};
    // Only a name already taken is worth another draw.
    if (errno != EEXIST) throwError(errno);
  }
  throwError(EEXIST);
}

void moveIntoPlace(const std::filesystem::path& file, const std::filesystem::path& target) {
  if (::rename(file.c_str(), target.c_str()) != 0) throwError(errno);
  const int folder = ::open(folderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) throwError(errno);
  const int synced = ::fsync(folder);
  // Kept before close, which may change errno.
  const int error = errno;
  ::close(folder);
  // EINVAL comes from file systems that cannot sync a folder; the rename has already taken effect
  // by then.
  if (synced != 0 && error != EINVAL) throwError(error);
}

} // namespace vemra::os
