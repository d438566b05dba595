/*
 * Runs a program with pipes on its standard streams and returns what it wrote and how it ended.
 * runChild makes the pipes, starts the child with its ends and closes its own copies of them;
 * exchange then moves data until the streams are closed, and after that the child is reaped. The
 * copies must go first, since a write end left open here would keep the outputs from ever reaching
 * their end.
 */
#include "support/child_process.hpp"

#include "os/child_process.hpp"
#include "os/program_beside.hpp"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>

namespace vemra::test {
namespace {

struct Pipe {
  int read = -1;
  int write = -1;
  Pipe() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    read = fds[0];
    write = fds[1];
  }
};

// The -1 makes a second call harmless and makes poll() skip the entry.
void closeFd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

// Feeds the input and drains both outputs together, so no pipe fills up.
void exchange(int in, int out, int err, const std::string& input, ChildResult& result) {
  std::size_t fed = 0;
  if (input.empty()) closeFd(in);
  while (in >= 0 || out >= 0 || err >= 0) {
    pollfd fds[3] = {{in, POLLOUT, 0}, {out, POLLIN, 0}, {err, POLLIN, 0}};
    if (poll(fds, 3, -1) < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("poll failed");
    }
    if (in >= 0 && fds[0].revents) {
      const ssize_t n = write(in, input.data() + fed, input.size() - fed);
      if (n > 0) fed += static_cast<std::size_t>(n);
      if (n < 0 || fed == input.size()) closeFd(in);
    }
    int* readers[2] = {&out, &err};
    std::string* sinks[2] = {&result.out, &result.err};
    for (int i = 0; i < 2; ++i) {
      if (*readers[i] < 0 || !fds[i + 1].revents) continue;
      char buffer[65536];
      const ssize_t n = read(*readers[i], buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        closeFd(*readers[i]);
      }
    }
  }
}

// The child's end of `pipe`, as `mode` says; a pipe that is not captured is
// not read.
int handOver(Pipe& pipe, Output mode) {
  // With the read end closed before the start, a brokenPipe child holds a pipe whose writes fail.
  if (mode != Output::captured) closeFd(pipe.read);
  return mode == Output::closed ? os::noDescriptor : pipe.write;
}

} // namespace

ChildResult runChild(const std::vector<std::string>& argv, const std::string& input, Output stderrMode,
                     Output stdoutMode) {
  // Writing to a child that no longer reads then fails with EPIPE, which ends the feeding, instead
  // of killing this process.
  std::signal(SIGPIPE, SIG_IGN);
  Pipe in, out, err;
  const os::ChildSetup setup{.descriptors = {in.read, handOver(out, stdoutMode), handOver(err, stderrMode)}};
  pid_t pid = -1;
  try {
    pid = os::startChild(argv, setup);
  } catch (const std::system_error& error) {
    throw std::runtime_error("cannot start " + argv[0] + ": " + error.what());
  }
  closeFd(in.read);
  closeFd(out.write);
  closeFd(err.write);

  ChildResult result;
  exchange(in.write, out.read, err.read, input, result);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
  // A child killed by SIGKILL (9) gives 128 + 9 = 137.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

std::string binary(const std::string& name) {
  if (const char* dir = std::getenv("VEMRA_BIN_DIR")) return std::string(dir) + "/" + name;
  // A benchmark is built beside the programs it runs.
  return os::programBeside(name).string();
}

} // namespace vemra::test
