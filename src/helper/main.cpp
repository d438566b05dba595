#include "core/echoed_value.hpp"
#include "helper/arguments.hpp"
#include "helper/commands.hpp"
#include "helper/ending_signals.hpp"
#include "helper/fd_write.hpp"
#include "helper/helper_error.hpp"
#include "helper/log.hpp"
#include "helper/stream_session.hpp"
#include "helper/usage.hpp"
#include "os/first_code.hpp"
#include "os/held_signals.hpp"

#include <cerrno>
#include <csignal>
#include <exception>
#include <fcntl.h>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

using namespace vemra;

namespace {

// A closed standard descriptor would be taken by the next file the helper
// opens (a socket to the device, say), and the payload written there. Each
// closed one holds /dev/null, opened the other way round so that using it
// fails as the closed descriptor would.
void holdClosedStandardDescriptors() {
  for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int held = ::open("/dev/null", fd == STDIN_FILENO ? O_WRONLY : O_RDONLY);
    if (held >= 0 && held != fd) {
      ::dup2(held, fd);
      ::close(held);
    }
  }
}

// Holds the ending signals before anything of ours runs, as the program's
// first code (os/first_code.hpp). What remains open is the loader's own
// work after exec; a parent closes even that by starting the helper with
// the three signals blocked, a mask that carries over exec.
void holdEndingSignals(int, char**, char**) { os::holdSignals(EndingSignals::numbers); }
VEMRA_OS_FIRST_CODE(holdEndingSignals);

// The session ends the process; pause() also returns after each signal the
// session handles.
[[noreturn]] void waitForever() {
  while (true) pause();
}

int run(const std::vector<std::string>& processArguments) {
  const Arguments arguments(processArguments);
  const std::string& command = arguments.command;
  if (command == "stream") {
    // Only a stream has a session, which owns standard output from here on:
    // the other commands start no thread.
    const auto session = std::make_shared<StreamSession>();
    session->run(arguments);
    waitForever();
  }
  // The other commands end the default way on a signal, one already pending included.
  os::releaseSignals(EndingSignals::numbers);
  if (command == "screenshot") {
    screenshot(arguments);
    return 0;
  }
  if (command == "probe") return probe(arguments);
  if (command == "list") return list();
  if (command == "--version" || command == "version") {
    const std::string line = std::string(helperVersion) + "\n";
    return writeAll(STDOUT_FILENO, line.data(), line.size()) ? 0 : 1;
  }
  throw HelperError("Unknown command \"" + echoedValue(command) + "\".\n" + std::string(usage));
}

} // namespace

int main(int argc, char** argv) {
  // Before the process opens a descriptor or starts a thread of its own.
  holdClosedStandardDescriptors();
  // A closed pipe must turn into a failed write, not end the process.
  std::signal(SIGPIPE, SIG_IGN);
  try {
    return run(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const std::exception& error) {
    Log::error(messageOf(error));
    return 2;
  }
}
