#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

namespace vemra::viewer {

// For latency measurements: one line per video frame relayed to a page,
// "<page> <stream timestamp µs> <read ns> <sent ns>", the times on the
// monotonic clock: when the viewer read the frame's last byte from the
// helper, and when the page's socket took its last byte.
class TimingLog {
public:
  // Throws std::system_error when the file cannot be made.
  explicit TimingLog(const std::string& path);
  ~TimingLog();
  TimingLog(const TimingLog&) = delete;
  TimingLog& operator=(const TimingLog&) = delete;

  void record(int page, std::uint64_t timestampMicros, std::chrono::steady_clock::time_point read,
              std::chrono::steady_clock::time_point sent);

private:
  std::FILE* file_;
};

} // namespace vemra::viewer
