/*
 * Runs a child program over two pipes and queues its output with arrival times. A reader thread
 * moves bytes from the output pipe into a queue under a mutex, and the consumer takes them from
 * there, so a slow consumer does not delay the time stamps. Finishing closes the child's input,
 * waits for it to exit and joins the reader; pieces still queued can be taken afterwards.
 */
#include "helper_process.hpp"

#include "os/child_process.hpp"
#include "support/process_usage.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <stdexcept>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>

namespace vemra::bench {
namespace {

using namespace std::chrono_literals;

constexpr auto readSlot = 50ms; // a rate-limited reader reads once per slot

void closeIfOpen(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

} // namespace

HelperProcess::HelperProcess(const std::vector<std::string>& argv, const std::filesystem::path& stderrFile) {
  int in[2], out[2];
  // Close-on-exec keeps the child from inheriting the parent's ends; holding the write end of its
  // own input, it would never see end of file there.
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("no pipes");
  const int err = ::open(stderrFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (err < 0) throw std::runtime_error("cannot write " + stderrFile.string());
  try {
    pid_ = os::startChild(argv, {.descriptors = {in[0], out[1], err}});
  } catch (const std::system_error&) {
    // Remembered rather than rethrown, so the child's three descriptors are closed before the
    // constructor throws.
    pid_ = -1;
  }
  ::close(in[0]);
  ::close(out[1]);
  ::close(err);
  input_ = in[1];
  output_ = out[0];
  if (pid_ < 0) throw std::runtime_error("cannot start " + argv.at(0));
  reader_ = std::thread([this] { readOutput(); });
}

HelperProcess::~HelperProcess() {
  if (!status_) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  closeIfOpen(input_);
  // The child's death closes its end of the pipe, which ends the blocking read; output_ must stay
  // open until the join.
  if (reader_.joinable()) reader_.join();
  closeIfOpen(output_);
}

void HelperProcess::setReadRate(std::optional<std::size_t> bytesPerSecond) {
  bytesPerSecond_ = bytesPerSecond.value_or(0);
}

std::size_t HelperProcess::allowance(Clock::time_point& slot) const {
  const std::size_t rate = bytesPerSecond_;
  if (rate == 0) return 1 << 16;
  std::this_thread::sleep_until(slot);
  // A late reader starts again from now instead of catching up in a burst.
  slot = std::max(slot + readSlot, Clock::now());
  // At 100000 bytes a second a slot allows 5000. The minimum is 1 because a read of zero bytes
  // returns 0, which readOutput takes for the end.
  return std::max<std::size_t>(1, rate * readSlot.count() / 1000);
}

void HelperProcess::readOutput() {
  Bytes buffer(1 << 16);
  Clock::time_point slot = Clock::now();
  for (;;) {
    const std::size_t want = std::min(buffer.size(), allowance(slot));
    const ssize_t n = ::read(output_, buffer.data(), want);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    Chunk chunk{Bytes(buffer.begin(), buffer.begin() + n), Clock::now()};
    const std::lock_guard lock(lock_);
    chunks_.push_back(std::move(chunk));
    arrived_.notify_one();
  }
  const std::lock_guard lock(lock_);
  ended_ = true;
  arrived_.notify_one();
}

std::optional<Chunk> HelperProcess::next(std::chrono::milliseconds wait) {
  std::unique_lock lock(lock_);
  arrived_.wait_for(lock, wait, [&] { return ended_ || !chunks_.empty(); });
  if (chunks_.empty()) return std::nullopt;
  Chunk chunk = std::move(chunks_.front());
  chunks_.pop_front();
  return chunk;
}

bool HelperProcess::outputEnded() const {
  const std::lock_guard lock(lock_);
  return ended_ && chunks_.empty();
}

// Loops over partial writes; SIGPIPE must be ignored for a closed pipe to return false.
bool HelperProcess::write(std::string_view input) {
  while (!input.empty()) {
    const ssize_t n = ::write(input_, input.data(), input.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    input.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

int HelperProcess::finish(std::chrono::seconds limit) {
  // A child blocked on a full output pipe could not exit, so the reader drains it unthrottled.
  setReadRate(std::nullopt);
  closeIfOpen(input_);
  const auto deadline = Clock::now() + limit;
  int status = 0;
  while (::waitpid(pid_, &status, WNOHANG) == 0) {
    if (Clock::now() > deadline) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
      break;
    }
    std::this_thread::sleep_for(10ms);
  }
  // Death by signal follows the shell's convention: SIGKILL, 9, gives 137.
  status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  reader_.join();
  return *status_;
}

double HelperProcess::cpuSeconds() const { return test::cpuSecondsOf(pid_); }

std::uint64_t HelperProcess::peakResidentBytes() const { return static_cast<std::uint64_t>(test::memoryOf(pid_).peak); }

} // namespace vemra::bench
