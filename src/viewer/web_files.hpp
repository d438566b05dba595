#pragma once

#include <string_view>
#include <vector>

namespace vemra::viewer {

// One file of the page, compiled into the viewer.
struct WebFile {
  std::string_view path; // as requested, e.g. "/index.html"
  std::string_view mediaType;
  std::string_view content;
};

// Every file the viewer serves.
const std::vector<WebFile>& webFiles();

} // namespace vemra::viewer
