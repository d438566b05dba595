/*
 * Checks that openRegularFile opens a plain file for reading and throws for a symbolic link, a
 * FIFO, a folder or a missing name. All of them are made in a fresh temporary folder, which the
 * test removes at its end.
 */
#include "os/regular_file.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <stdexcept>
#include <stdlib.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace vemra::os {
namespace {

using namespace std::chrono_literals;

TEST(RegularFileTest, OpensARegularFileAndNothingElseWithoutFollowingALinkOrWaiting) {
  std::string pattern = (std::filesystem::temp_directory_path() / "vemra-regular-file-XXXXXX").string();
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  const std::filesystem::path folder = pattern;
  std::ofstream(folder / "file") << "the file";
  std::ofstream(folder / "outside") << "a file the link points at";
  std::filesystem::create_symlink(folder / "outside", folder / "link");
  ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0600), 0);
  std::filesystem::create_directory(folder / "folder");

  const int fd = openRegularFile(folder / "file");
  char text[16] = {};
  // Asks for 16 bytes but gets the file's 8; the zeroed rest of the buffer ends the string for the
  // comparison below.
  EXPECT_EQ(::read(fd, text, sizeof text), 8);
  EXPECT_STREQ(text, "the file");
  ::close(fd);

  for (const char* name : {"link", "fifo", "folder", "missing"}) {
    SCOPED_TRACE(name);
    // A FIFO without a writer must not hold up the caller.
    auto opening = std::async(std::launch::async, [&] { return openRegularFile(folder / name); });
    ASSERT_EQ(opening.wait_for(10s), std::future_status::ready) << "the open is still waiting";
    // An exception thrown on the other thread is kept in the future and rethrown here.
    EXPECT_THROW(opening.get(), std::runtime_error);
  }
  std::filesystem::remove_all(folder);
}

} // namespace
} // namespace vemra::os
