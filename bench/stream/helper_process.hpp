#pragma once

#include "core/bytes.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <thread>
#include <vector>

namespace vemra::bench {

using Clock = std::chrono::steady_clock;

// A piece of standard output as one read returned it, stamped when it left
// the pipe.
struct Chunk {
  Bytes bytes;
  Clock::time_point arrival;
};

// A program run with pipes on its standard input and output (its standard
// error goes to a file). A thread of its own reads the output as soon as it
// can, or at a set rate, so that the arrival times do not depend on how long
// the consumer takes over each piece.
class HelperProcess {
public:
  HelperProcess(const std::vector<std::string>& argv, const std::filesystem::path& stderrFile);
  // Kills the program when it still runs.
  ~HelperProcess();
  HelperProcess(const HelperProcess&) = delete;
  HelperProcess& operator=(const HelperProcess&) = delete;

  pid_t pid() const { return pid_; }

  // Limits reading to about this many bytes a second; absent reads at once.
  void setReadRate(std::optional<std::size_t> bytesPerSecond);
  // The next piece read, waiting up to `wait`; absent after the wait or
  // once the output has ended and every piece was taken.
  std::optional<Chunk> next(std::chrono::milliseconds wait);
  bool outputEnded() const;

  bool write(std::string_view input);
  // Closes its standard input (the helper stops on that), reads what is
  // left at full speed and returns its exit status. Kills it after `limit`.
  int finish(std::chrono::seconds limit);

  // User plus system CPU of all its threads so far, in seconds.
  double cpuSeconds() const;
  // Its peak resident memory so far (VmHWM), in bytes.
  std::uint64_t peakResidentBytes() const;

private:
  void readOutput();
  std::size_t allowance(Clock::time_point& slot) const;

  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
  std::optional<int> status_;
  std::atomic<std::size_t> bytesPerSecond_{0}; // 0: no limit

  mutable std::mutex lock_;
  std::condition_variable arrived_;
  std::deque<Chunk> chunks_;
  bool ended_ = false;
  std::thread reader_;
};

} // namespace vemra::bench
