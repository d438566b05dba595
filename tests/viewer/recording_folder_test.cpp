#include "viewer/recording_folder.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <stdlib.h>
#include <string>

namespace vemra::viewer {
namespace {

// No one can know the next name ahead and lay a link there for the
// recording to be written through: beside the time and the page, each name
// holds 64 bits from the system's random source.
TEST(RecordingFolderTest, NamesHoldTheTimeThePageAndRandomDigitsNoTwoAlike) {
  std::string pattern = (std::filesystem::temp_directory_path() / "vemra-recording-folder-XXXXXX").string();
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  RecordingFolder folder(std::filesystem::path(pattern) / "recordings", 1024);
  const std::regex name("recording-\\d{8}-\\d{6}-page7-([0-9a-f]{16})\\.mp4");
  std::set<std::string> randomParts;
  for (int i = 0; i < 200; ++i) {
    const std::string made = folder.newName(7);
    std::smatch parts;
    ASSERT_TRUE(std::regex_match(made, parts, name)) << made;
    randomParts.insert(parts[1]);
  }
  EXPECT_EQ(randomParts.size(), 200u);
  EXPECT_TRUE(std::filesystem::is_directory(std::filesystem::path(pattern) / "recordings"));
  std::filesystem::remove_all(pattern);
}

} // namespace
} // namespace vemra::viewer
