#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace vemra::test {

// How often `part` occurs in `text`, without overlaps.
inline std::size_t occurrences(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

// One line of the helper's log, as it writes it.
inline std::string logLine(const std::string& level, const std::string& message) {
  return "[vemra-sim-helper] " + level + ": " + message + "\n";
}
inline std::string infoLine(const std::string& message) { return logLine("info", message); }
inline std::string warnLine(const std::string& message) { return logLine("warn", message); }
inline std::string errorLine(const std::string& message) { return logLine("error", message); }

// The whole lines of `text` (line feed included) that contain `part`.
inline std::vector<std::string> linesWith(const std::string& text, const std::string& part) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  for (std::size_t end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
    std::string line = text.substr(at, end - at + 1);
    if (line.find(part) != std::string::npos) lines.push_back(line);
  }
  return lines;
}

} // namespace vemra::test
