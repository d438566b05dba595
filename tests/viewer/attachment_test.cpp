/*
 * Checks the two texts that go with a saved file: a screenshot's name, made from the device and
 * the time, and the Content-Disposition value that carries a file name.
 */
#include "viewer/attachment.hpp"

#include "support/scoped_environment.hpp"

#include <gtest/gtest.h>

#include <ctime>
#include <string>

namespace vemra::viewer {
namespace {

TEST(AttachmentTest, AScreenshotIsNamedAfterItsDeviceAndTheLocalTimeAndIsOneFileName) {
  test::ScopedEnvironment environment;
  // The name shows local time, so the zone is fixed, and tzset makes the C library take up the
  // change.
  environment.set("TZ", "UTC0");
  ::tzset();
  const std::time_t time = 1797500465; // 2026-12-17 09:41:05 UTC
  const struct {
    std::string device;
    std::string file;
  } cases[] = {
      {"iPhone 15", "iPhone 15 2026-12-17 09-41-05.png"},
      {"../a/b\\c", "..-a-b-c 2026-12-17 09-41-05.png"},
      {"tab\there\nnew\x7f", "tab-here-new- 2026-12-17 09-41-05.png"},
      {"Téléphone \"1\"", "Téléphone \"1\" 2026-12-17 09-41-05.png"},
  };
  for (const auto& c : cases) EXPECT_EQ(Attachment::screenshotName(c.device, time), c.file) << c.device;
}

// é is two bytes in UTF-8: it gives %C3%A9 in the encoded name but a single underscore in the
// ASCII one. Quotes and backslashes, which would end or escape the quoted string, become
// underscores too.
TEST(AttachmentTest, TheDispositionNamesTheFileInAsciiAndExactlyInUtf8) {
  const struct {
    std::string file;
    std::string disposition;
  } cases[] = {
      {"a b.png", "attachment; filename=\"a b.png\"; filename*=UTF-8''a%20b.png"},
      {"Téléphone.png", "attachment; filename=\"T_l_phone.png\"; filename*=UTF-8''T%C3%A9l%C3%A9phone.png"},
      {"日本 \"x\\y\".png",
       "attachment; filename=\"__ _x_y_.png\"; filename*=UTF-8''%E6%97%A5%E6%9C%AC%20%22x%5Cy%22.png"},
  };
  for (const auto& c : cases) EXPECT_EQ(Attachment::contentDisposition(c.file), c.disposition) << c.file;
}

} // namespace
} // namespace vemra::viewer
