#include "viewer/timing_log.hpp"

#include <cerrno>
#include <cinttypes>
#include <system_error>

namespace vemra::viewer {
namespace {

long long nanoseconds(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

} // namespace

TimingLog::TimingLog(const std::string& path) : file_(std::fopen(path.c_str(), "we")) {
  if (file_ == nullptr) throw std::system_error(errno, std::generic_category(), "cannot write " + path);
}

TimingLog::~TimingLog() { std::fclose(file_); }

void TimingLog::record(int page, std::uint64_t timestampMicros, std::chrono::steady_clock::time_point read,
                       std::chrono::steady_clock::time_point sent) {
  // Buffered: the relay must not wait for the disk. Lines are whole at exit.
  std::fprintf(file_, "%d %" PRIu64 " %lld %lld\n", page, timestampMicros, nanoseconds(read), nanoseconds(sent));
}

} // namespace vemra::viewer
