#include "platform/child_process.hpp"

#include <cerrno>
#include <csignal>
#include <spawn.h>
#include <system_error>
#include <unistd.h>

extern char** environ;

namespace vemra::platform {
namespace {

// The child's descriptors and signals, set up between fork and exec.
class SpawnSetup {
public:
  SpawnSetup(int input, int output) {
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input, STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output, STDOUT_FILENO);
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);

    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    // What we ignore or handle, the child gets back to its defaults.
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int signalNumber : {SIGPIPE, SIGTERM, SIGINT, SIGHUP}) sigaddset(&defaults, signalNumber);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  }
  ~SpawnSetup() {
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
};

} // namespace

pid_t startChild(const std::vector<std::string>& argv, int input, int output) {
  if (argv.empty()) throw std::system_error(ENOENT, std::generic_category());
  std::vector<char*> arguments;
  for (const std::string& argument : argv) arguments.push_back(const_cast<char*>(argument.c_str()));
  arguments.push_back(nullptr);
  const SpawnSetup setup(input, output);
  pid_t pid = 0;
  const int error = posix_spawn(&pid, arguments[0], &setup.actions, &setup.attributes, arguments.data(), environ);
  if (error != 0) throw std::system_error(error, std::generic_category());
  return pid;
}

} // namespace vemra::platform
