#pragma once

#include <ctime>
#include <string>
#include <string_view>

namespace vemra::viewer::Attachment {

// "<device> <YYYY-MM-DD HH-MM-SS>.png" at local time `time`, with every "/",
// "\" and control character of the device's name made a "-": the name is
// one file's in any file system.
std::string screenshotName(std::string_view deviceName, std::time_t time);

// The Content-Disposition of a download saved as `fileName` (UTF-8): an
// ASCII "filename" for old clients, and the exact name as "filename*".
std::string contentDisposition(std::string_view fileName);

} // namespace vemra::viewer::Attachment
