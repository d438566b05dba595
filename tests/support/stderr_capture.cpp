/*
 * Points descriptor 2 at a pipe and gathers what arrives on a thread, so output is caught
 * whichever library writes it. Putting the old descriptor back is what ends the recording: the
 * thread's read then returns 0, its loop ends and the join can finish.
 */
#include "support/stderr_capture.hpp"

#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>

namespace vemra::test {

StderrRecording::StderrRecording() {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  saved_ = dup(STDERR_FILENO);
  dup2(fds[1], STDERR_FILENO);
  close(fds[1]);
  drain_ = std::thread([this, readEnd = fds[0]] {
    char buffer[65536];
    ssize_t n;
    while ((n = read(readEnd, buffer, sizeof buffer)) > 0) {
      const std::lock_guard guard(lock_);
      text_.append(buffer, static_cast<std::size_t>(n));
    }
    close(readEnd);
  });
}

std::string StderrRecording::stop() {
  // saved_ also marks a running recording: it is -1 after the first stop, so lines(), a second
  // stop() and the destructor only read the text.
  if (saved_ >= 0) {
    dup2(saved_, STDERR_FILENO); // closes the pipe's last write end
    close(saved_);
    saved_ = -1;
    drain_.join();
  }
  return text();
}

std::string StderrRecording::text() const {
  const std::lock_guard guard(lock_);
  return text_;
}

std::vector<std::string> StderrRecording::lines() {
  const std::string text = stop();
  std::vector<std::string> out;
  for (std::size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
    out.push_back(text.substr(at, end - at));
  }
  return out;
}

} // namespace vemra::test
