#include "record/mp4_writer.hpp"

#include "support/recording_frames.hpp"
#include "support/temporary_folder.hpp"

#include "core/framing.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace vemra::record {
namespace {

using test::recordingVideoFrame;

// The size of the file at each sync the writer asked for.
std::vector<off_t> syncedSizes;

int countingSync(int fd) {
  struct stat status {};
  ::fstat(fd, &status);
  syncedSizes.push_back(status.st_size);
  return ::fdatasync(fd);
}

// Writes a video frame of the recording tests (its access unit, without the
// frame's header) at `seconds`, lasting `duration`.
void writeFrame(Mp4Writer& writer, double seconds, double duration, bool keyFrame = false) {
  const RawFrame frame = recordingVideoFrame(seconds, keyFrame, 1000);
  writer.write({.annexB = std::span(frame.payload).subspan(Framing::h264HeaderSize),
                .startMicros = static_cast<std::int64_t>(seconds * 1e6),
                .durationMicros = static_cast<std::int64_t>(duration * 1e6),
                .keyFrame = keyFrame},
               590, 1280);
}

std::string contentOf(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// A fragment is cut about every second; each goes to the disk as it is
// written, the first picture at once, and the end with the last.
TEST(Mp4Writer, EveryFragmentIsSyncedToTheDiskAsItIsWritten) {
  test::TemporaryFolder folder;
  syncedSizes.clear();
  Mp4Writer writer(folder / "out.mp4", countingSync);
  writeFrame(writer, 0, 0.1, true);
  ASSERT_FALSE(syncedSizes.empty()) << "the first picture is on the disk";
  EXPECT_EQ(syncedSizes.back(), static_cast<off_t>(std::filesystem::file_size(folder / "out.mp4")));
  for (int i = 1; i < 35; ++i) writeFrame(writer, 0.1 * i, 0.1);
  writer.finish();
  // The header, the first picture, the fragments cut at 1, 2 and 3 s, the last one.
  EXPECT_GE(syncedSizes.size(), 5u);
  EXPECT_TRUE(std::is_sorted(syncedSizes.begin(), syncedSizes.end()));
  EXPECT_EQ(std::adjacent_find(syncedSizes.begin(), syncedSizes.end()), syncedSizes.end())
      << "a sync with nothing new to push";
  EXPECT_EQ(syncedSizes.back(), static_cast<off_t>(std::filesystem::file_size(folder / "out.mp4")));
}

// The file is made beside its path and takes the path's place at its first
// picture: what was there stays until then, and a link there is replaced,
// never written through.
TEST(Mp4Writer, TheFileTakesThePathsPlaceAtItsFirstPictureAndFollowsNoLink) {
  enum class Before { nothing, file, link };
  for (const Before before : {Before::nothing, Before::file, Before::link}) {
    SCOPED_TRACE(static_cast<int>(before));
    test::TemporaryFolder folder;
    test::TemporaryFolder outside;
    const auto path = folder / "out.mp4";
    std::ofstream(outside / "precious", std::ios::binary) << "PRECIOUS";
    if (before == Before::file) std::ofstream(path, std::ios::binary) << "PRECIOUS";
    if (before == Before::link) std::filesystem::create_symlink(outside / "precious", path);
    const std::set<std::string> names = folder.names();
    const mode_t umask = ::umask(022);

    Mp4Writer writer(path);
    ::umask(umask);
    EXPECT_EQ(folder.names().size(), names.size() + 1) << "a file of its own beside the path";
    if (before != Before::nothing) {
      EXPECT_EQ(contentOf(path), "PRECIOUS");
    }
    writeFrame(writer, 0, 0.1, true);
    EXPECT_EQ(folder.names(), std::set<std::string>{"out.mp4"});
    EXPECT_EQ(std::filesystem::symlink_status(path).type(), std::filesystem::file_type::regular);
    EXPECT_EQ(contentOf(path).substr(4, 4), "ftyp");
    EXPECT_EQ(std::filesystem::status(path).permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                  std::filesystem::perms::group_read | std::filesystem::perms::others_read);
    writeFrame(writer, 0.1, 0.1);
    writer.finish();
    EXPECT_EQ(contentOf(outside / "precious"), "PRECIOUS");
    EXPECT_EQ(writer.bytesWritten(), std::filesystem::file_size(path));
  }
}

// Without a picture, the path stays as it was and nothing is left beside it.
TEST(Mp4Writer, AWriterWithoutAPictureLeavesThePathAsItWas) {
  const auto refused = [](Mp4Writer& writer) {
    const Bytes garbage(64, 0xab);
    EXPECT_THROW(writer.write({.annexB = garbage, .keyFrame = true}, 590, 1280), RecordError);
  };
  const auto nothing = [](Mp4Writer&) {};
  for (const bool before : {false, true}) {
    for (const auto& use : {std::function<void(Mp4Writer&)>(refused), std::function<void(Mp4Writer&)>(nothing)}) {
      for (const bool finished : {false, true}) {
        SCOPED_TRACE(std::to_string(before) + std::to_string(finished));
        test::TemporaryFolder folder;
        const auto path = folder / "out.mp4";
        if (before) std::ofstream(path, std::ios::binary) << "PRECIOUS";
        {
          Mp4Writer writer(path);
          use(writer);
          if (finished) writer.finish();
          EXPECT_FALSE(writer.pictured());
        }
        EXPECT_EQ(folder.names(), before ? std::set<std::string>{"out.mp4"} : std::set<std::string>{});
        if (before) {
          EXPECT_EQ(contentOf(path), "PRECIOUS");
        }
      }
    }
  }
}

} // namespace
} // namespace vemra::record
