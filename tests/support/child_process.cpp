#include "support/child_process.hpp"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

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

// Makes `pipe` the child's descriptor `fd`, as `mode` says.
void setUp(posix_spawn_file_actions_t& actions, Pipe& pipe, int fd, Output mode) {
  switch (mode) {
  case Output::captured: posix_spawn_file_actions_adddup2(&actions, pipe.write, fd); break;
  case Output::closed:
    posix_spawn_file_actions_addclose(&actions, fd);
    closeFd(pipe.read);
    break;
  case Output::brokenPipe:
    posix_spawn_file_actions_adddup2(&actions, pipe.write, fd);
    closeFd(pipe.read);
    break;
  }
}

} // namespace

ChildResult runChild(const std::vector<std::string>& argv, const std::string& input, Output stderrMode,
                     Output stdoutMode) {
  std::signal(SIGPIPE, SIG_IGN);
  Pipe in, out, err;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in.read, 0);
  setUp(actions, out, 1, stdoutMode);
  setUp(actions, err, 2, stderrMode);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  closeFd(in.read);
  closeFd(out.write);
  closeFd(err.write);
  if (spawned != 0) throw std::runtime_error("cannot start " + argv[0]);

  ChildResult result;
  exchange(in.write, out.read, err.read, input, result);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

std::string binary(const std::string& name) {
  if (const char* dir = std::getenv("VEMRA_BIN_DIR")) return std::string(dir) + "/" + name;
  // A benchmark is built beside the programs it runs.
  return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / name).string();
}

} // namespace vemra::test
