/*
 * Runs a program as a child, by default with pipes on its standard descriptors, and collects what
 * it writes while the test goes on. The constructor starts the child, then one thread for each of
 * the two output pipes, which appends to its Drain's text under lock_ and wakes waitFor. A control
 * pipe stops a thread or makes it look at its paused flag again. waitForExit reaps the child and
 * lets the threads read to the end, while the destructor kills a child not yet reaped and cuts the
 * reading short.
 */
#include "support/running_child.hpp"

#include "os/child_process.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <stdexcept>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>

namespace vemra::test {
namespace {

std::pair<int, int> makePipe() {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  return {fds[0], fds[1]};
}

void closeFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// What the collecting thread finds on its control pipe.
constexpr char stopByte = 1;
constexpr char recheckByte = 2;

void sendControl(int fd, char byte) {
  while (::write(fd, &byte, 1) < 0 && errno == EINTR) {}
}

// Follows the shell's convention: exit code 3 gives 3, death by SIGKILL, 9, gives 137.
int statusOf(int waitStatus) { return WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : 128 + WTERMSIG(waitStatus); }

// Sets the pipe up through its write end; returns how many bytes filled it.
std::size_t prepare(int writeEnd, const OutputPipe& output) {
  if (output.capacity > 0 && ::fcntl(writeEnd, F_SETPIPE_SZ, output.capacity) < 0) {
    throw std::runtime_error("cannot size the output pipe");
  }
  // Non-blocking while filling, so that a full pipe ends the loop below with EAGAIN instead of
  // hanging the test.
  const int flags = ::fcntl(writeEnd, F_GETFL);
  ::fcntl(writeEnd, F_SETFL, flags | O_NONBLOCK);
  std::size_t filled = 0;
  const char zeros[4096] = {};
  for (ssize_t n; output.full && (n = ::write(writeEnd, zeros, sizeof zeros)) > 0;)
    filled += static_cast<std::size_t>(n);
  // The flag belongs to the open pipe end, which the child shares, so the mode left here is the
  // one the child writes under.
  if (!output.nonBlocking) ::fcntl(writeEnd, F_SETFL, flags);
  return filled;
}

} // namespace

RunningChild::RunningChild(const std::vector<std::string>& argv, OutputPipe output,
                           const StandardDescriptors& descriptors, std::vector<int> heldSignals) {
  std::signal(SIGPIPE, SIG_IGN); // a child that is gone must not end the test
  int outputFile = -1;
  if (!descriptors.outputFile.empty() && (outputFile = ::open(descriptors.outputFile.c_str(), O_WRONLY | O_CLOEXEC)) < 0)
    throw std::runtime_error("cannot open " + descriptors.outputFile);
  auto [inRead, inWrite] = makePipe();
  auto [outRead, outWrite] = makePipe();
  auto [errRead, errWrite] = makePipe();
  out_.skip = prepare(outWrite, output);
  out_.paused = output.full;
  os::ChildSetup setup{.descriptors = {inRead, outputFile >= 0 ? outputFile : outWrite, errWrite},
                       .heldSignals = std::move(heldSignals)};
  for (int fd : descriptors.closed) setup.descriptors.at(static_cast<std::size_t>(fd)) = os::noDescriptor;
  std::string failure;
  try {
    pid_ = os::startChild(argv, setup);
  } catch (const std::system_error& error) {
    failure = error.what();
  }
  // The parent must drop the child's ends: while it held a write end itself, the collecting thread
  // would never see end of file.
  closeFd(inRead);
  closeFd(outWrite);
  closeFd(errWrite);
  if (outputFile >= 0) ::close(outputFile);
  input_ = inWrite;
  out_.fd = outRead;
  err_.fd = errRead;
  // Thrown only here, once the descriptors are closed, because a constructor that throws gets no
  // destructor call.
  if (!failure.empty()) {
    closeFd(input_);
    closeFd(out_.fd);
    closeFd(err_.fd);
    throw std::runtime_error("cannot start " + argv[0] + ": " + failure);
  }
  startCollecting(out_);
  startCollecting(err_);
}

RunningChild::~RunningChild() {
  // Once the status has been collected the pid may belong to another process, so only an unreaped
  // child is killed.
  if (!status_) {
    ::kill(pid_, SIGKILL);
    int waitStatus = 0;
    while (::waitpid(pid_, &waitStatus, 0) < 0 && errno == EINTR) {}
  }
  closeFd(input_);
  finish(out_, true);
  finish(err_, true);
}

bool RunningChild::write(std::string_view input) {
  while (!input.empty()) {
    if (input_ < 0) return false;
    const ssize_t written = ::write(input_, input.data(), input.size());
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return false;
    input.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

void RunningChild::closeInput() { closeFd(input_); }

void RunningChild::closeOutput() { finish(out_, true); }

void RunningChild::pauseOutput() { setPaused(out_, true); }

void RunningChild::resumeOutput() { setPaused(out_, false); }

void RunningChild::signal(int number) { ::kill(pid_, number); }

bool RunningChild::writingOutput() const {
  // The system call a thread is in: its number, then its arguments in hex.
  std::ifstream call("/proc/" + std::to_string(pid_) + "/syscall");
  // A process that is not in a system call shows a word here instead of a number; reading it fails
  // and the answer is false.
  long number = -1;
  std::string fd;
  return call >> number >> fd && number == SYS_write && fd == "0x1";
}

// The condition runs with lock_ held, first at once and then as text arrives. It should use its
// arguments, since out() and err() take the same lock.
bool RunningChild::waitFor(const Condition& condition, std::chrono::milliseconds limit) {
  std::unique_lock guard(lock_);
  return arrived_.wait_for(guard, limit, [&] { return condition(out_.text, err_.text); });
}

std::string RunningChild::out() const {
  std::lock_guard guard(lock_);
  return out_.text;
}

std::string RunningChild::err() const {
  std::lock_guard guard(lock_);
  return err_.text;
}

// Checks every 10 ms, at least once even with a limit of zero. On a timeout the child and the
// threads carry on, so it can be called again.
std::optional<int> RunningChild::waitForExit(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!status_) {
    int waitStatus = 0;
    const pid_t ended = ::waitpid(pid_, &waitStatus, WNOHANG);
    if (ended == pid_) {
      status_ = statusOf(waitStatus);
    } else if (std::chrono::steady_clock::now() >= deadline) {
      return std::nullopt;
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  finish(out_, false);
  finish(err_, false);
  return status_;
}

void RunningChild::startCollecting(Drain& drain) {
  std::tie(drain.stopRead, drain.stopWrite) = makePipe();
  drain.thread = std::thread([this, &drain] { collect(drain); });
}

void RunningChild::collect(Drain& drain) {
  char buffer[65536];
  while (true) {
    bool paused = false;
    {
      std::lock_guard guard(lock_);
      paused = drain.paused;
    }
    // A paused drain leaves its pipe out of the poll: not even its end is read.
    pollfd fds[2] = {{paused ? -1 : drain.fd, POLLIN, 0}, {drain.stopRead, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    // Control is looked at first, so a stop wins over output still waiting in the pipe.
    if (fds[1].revents) {
      char control = stopByte;
      if (::read(drain.stopRead, &control, 1) == 1 && control == recheckByte) continue;
      break;
    }
    const ssize_t count = ::read(drain.fd, buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) break;
    // Drops the filler that prepare wrote: with 4096 bytes to skip, a read of 5000 keeps the last
    // 904. Only this thread touches the count once it runs, so it needs no lock.
    const std::size_t skipped = std::min(drain.skip, static_cast<std::size_t>(count));
    drain.skip -= skipped;
    std::lock_guard guard(lock_);
    drain.text.append(buffer + skipped, static_cast<std::size_t>(count) - skipped);
    arrived_.notify_all();
  }
  closeFd(drain.fd);
  closeFd(drain.stopRead);
}

void RunningChild::setPaused(Drain& drain, bool paused) {
  if (!drain.thread.joinable()) return;
  {
    std::lock_guard guard(lock_);
    drain.paused = paused;
  }
  // Without this byte a thread asleep in poll, which has no timeout, would not notice the change.
  sendControl(drain.stopWrite, recheckByte);
}

void RunningChild::finish(Drain& drain, bool early) {
  // Not joinable means finished before, as when the destructor follows closeOutput.
  if (!drain.thread.joinable()) return;
  if (early)
    sendControl(drain.stopWrite, stopByte);
  else
    setPaused(drain, false); // the rest of its output is still to be collected
  drain.thread.join();
  closeFd(drain.stopWrite);
}

} // namespace vemra::test
