/*
 * Starts a process with pipes on its standard streams and handles its output, input and exit
 * through asynchronous operations on one executor. start() spawns the child and then begins the
 * two readers and the exit watch, whose handlers hold a shared pointer and so keep the object
 * alive. Input lines pass through a queue that writeNext() empties one at a time. The ended event
 * needs both the end of the output and the reaped process, in whichever order they come.
 */
#include "viewer/helper_child.hpp"

#include "os/child_process.hpp"
#include "os/exit_watch.hpp"
#include "os/pipe.hpp"
#include "os/signal_name.hpp"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>

namespace vemra::viewer {
namespace {

constexpr std::size_t outputChunk = 256 * 1024;
constexpr std::size_t errorLineLimit = 4096; // longer stderr lines are cut

[[noreturn]] void fail(int error, const std::string& what) {
  throw std::system_error(error, std::generic_category(), what);
}

struct Pipe {
  int read = -1;
  int write = -1;
};

// The process's wait status, once it has ended.
int waitForExit(pid_t pid) {
  int status = 0;
  // A signal can interrupt the wait, so EINTR starts it again; the call blocks until the process
  // has ended.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
  return status;
}

void closeAll(std::initializer_list<int> fds) {
  for (int fd : fds) {
    if (fd >= 0) ::close(fd);
  }
}

// The child's input, output and error pipes, or none: a failure closes
// those already made.
std::array<Pipe, 3> makePipes() {
  std::array<Pipe, 3> pipes;
  for (std::size_t made = 0; made < pipes.size(); ++made) {
    int fds[2];
    if (os::makePipe(fds) != 0) {
      // Saved first because the close() calls below may change errno.
      const int error = errno;
      for (std::size_t i = 0; i < made; ++i) closeAll({pipes[i].read, pipes[i].write});
      fail(error, "cannot make a pipe for the helper");
    }
    pipes[made] = {fds[0], fds[1]};
  }
  return pipes;
}

// "exited with status 0", "was killed by signal SIGKILL".
std::string describeStatus(int waitStatus) {
  if (WIFEXITED(waitStatus)) return "exited with status " + std::to_string(WEXITSTATUS(waitStatus));
  if (WIFSIGNALED(waitStatus)) return "was killed by signal " + os::signalName(WTERMSIG(waitStatus));
  return "ended with wait status " + std::to_string(waitStatus);
}

} // namespace

HelperChild::HelperChild(const net::any_io_executor& executor, Events events)
    : events_(std::move(events)), input_(executor), output_(executor), errors_(executor), exitWatch_(executor),
      stopTimer_(executor), outputBuffer_(outputChunk), errorBuffer_(4096) {}

std::shared_ptr<HelperChild> HelperChild::start(const net::any_io_executor& executor, const std::string& path,
                                                const std::vector<std::string>& arguments, Events events) {
  // The shared pointer must exist before the readers start, since they call shared_from_this().
  std::shared_ptr<HelperChild> child(new HelperChild(executor, std::move(events)));
  child->spawn(path, arguments);
  child->readOutput();
  child->readErrors();
  child->watchExit();
  return child;
}

void HelperChild::spawn(const std::string& path, const std::vector<std::string>& arguments) {
  const auto [in, out, err] = makePipes();
  std::vector<std::string> argv{path};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  int status = 0;
  try {
    // A helper ends with its viewer, even one that is stopped (SIGSTOP) and
    // so never sees its input close.
    pid_ = os::startChild(argv, {.descriptors = {in.read, out.write, err.write}, .endWithParent = true});
  } catch (const std::system_error& error) {
    status = error.code().value();
  }
  // The parent drops the child's ends whether or not the start worked. If it kept the write ends
  // of the output and error pipes, reading them would never reach an end of file.
  closeAll({in.read, out.write, err.write});
  if (status != 0) {
    closeAll({in.write, out.read, err.read});
    // With no child to end, these values make the destructor leave without a kill or a wait.
    pid_ = -1;
    reaped_ = true;
    fail(status, "cannot start " + path);
  }
  input_.assign(in.write);
  output_.assign(out.read);
  errors_.assign(err.read);
  const int exitFd = os::watchExit(pid_);
  if (exitFd < 0) {
    // Saved before the kill and the reaping, which may change errno. The kill must come before
    // reap(), as that blocks until the process ends.
    const int error = errno;
    ::kill(pid_, SIGKILL);
    reap();
    fail(error, "cannot watch the helper process");
  }
  exitWatch_.assign(exitFd);
}

HelperChild::~HelperChild() {
  // No pid yet means no child: kill(-1) would signal every process of ours.
  if (reaped_ || pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  waitForExit(pid_);
}

void HelperChild::readOutput() {
  // The next read starts only after the output event has returned, so the one buffer can be
  // reused; a receiver must copy whatever it wants to keep.
  output_.async_read_some(net::buffer(outputBuffer_),
                          [self = shared_from_this()](boost::system::error_code error, std::size_t count) {
                            // The end of file arrives as an error too, as does the close made by
                            // closePipesLater(), so either one marks the output as ended.
                            if (error) {
                              self->outputEnded_ = true;
                              self->finishIfDone();
                              return;
                            }
                            if (self->events_.output) self->events_.output({self->outputBuffer_.data(), count});
                            self->readOutput();
                          });
}

void HelperChild::readErrors() {
  errors_.async_read_some(net::buffer(errorBuffer_),
                          [self = shared_from_this()](boost::system::error_code error, std::size_t count) {
                            const auto deliver = [&] {
                              if (self->events_.errorLine) self->events_.errorLine(self->errorLine_);
                              self->errorLine_.clear();
                            };
                            if (error) {
                              // A last line that came without a line feed is still delivered.
                              if (!self->errorLine_.empty()) deliver();
                              return;
                            }
                            for (std::size_t i = 0; i < count; ++i) {
                              const char c = self->errorBuffer_[i];
                              if (c == '\n') {
                                deliver();
                              } else if (self->errorLine_.size() < errorLineLimit) {
                                self->errorLine_.push_back(c);
                              } else if (self->errorLine_.size() == errorLineLimit) {
                                // The mark takes the line past errorLineLimit, so neither size
                                // test matches again until a line feed clears the line.
                                self->errorLine_ += "…"; // the rest of this line is dropped
                              }
                            }
                            self->readErrors();
                          });
}

bool HelperChild::writeLine(std::string line) {
  // The 1 is for the line feed added below. inputBytes_ still includes the line being written,
  // because its size is taken off only when the write completes.
  if (stopping_ || !input_.is_open() || inputBytes_ + line.size() + 1 > inputLimit) return false;
  line.push_back('\n');
  inputBytes_ += line.size();
  // Adding to the end of a deque leaves references to its elements valid, so the front line that a
  // running write uses stays in place.
  inputQueue_.push_back(std::move(line));
  writeNext();
  return true;
}

void HelperChild::writeNext() {
  // Only one write may run at a time, or the parts of two lines could mix. The running write's
  // handler calls back here for the next line.
  if (writing_) return;
  if (inputQueue_.empty()) {
    if (stopping_) closeInput();
    return;
  }
  writing_ = true;
  net::async_write(input_, net::buffer(inputQueue_.front()),
                   [self = shared_from_this()](boost::system::error_code error, std::size_t) {
                     self->writing_ = false;
                     // The size must be taken off before pop_front() destroys the line.
                     self->inputBytes_ -= self->inputQueue_.front().size();
                     self->inputQueue_.pop_front();
                     if (error) {
                       // The helper no longer reads: what waits can never arrive.
                       self->inputQueue_.clear();
                       self->inputBytes_ = 0;
                       self->closeInput();
                       return;
                     }
                     self->writeNext();
                   });
}

void HelperChild::closeInput() {
  boost::system::error_code ignored;
  input_.close(ignored);
}

void HelperChild::stop() {
  if (stopping_ || reaped_) return;
  stopping_ = true;
  // With nothing queued this closes the input at once; otherwise the write handler does so after
  // the last line.
  writeNext();
  escalate(SIGTERM);
}

// After grace, sends `signal` to a helper that still runs; SIGTERM is
// followed by SIGKILL.
void HelperChild::escalate(int signal) {
  // With a grace of 2 seconds, SIGTERM goes out 2 seconds after stop() and SIGKILL 2 seconds after
  // that.
  stopTimer_.expires_after(grace);
  stopTimer_.async_wait([weak = weak_from_this(), signal](boost::system::error_code error) {
    const auto self = weak.lock();
    // The test of reaped_ matters because the system may give a reaped process's pid to another
    // one.
    if (error || !self || self->reaped_) return;
    ::kill(self->pid_, signal);
    if (signal == SIGTERM) self->escalate(SIGKILL);
  });
}

void HelperChild::watchExit() {
  // This waits for readability and reads nothing from the descriptor.
  exitWatch_.async_wait(net::posix::stream_descriptor::wait_read,
                        [self = shared_from_this()](boost::system::error_code error) {
                          if (error) return; // cancelled: the destructor reaps
                          self->reap();
                          self->finishIfDone();
                        });
}

void HelperChild::reap() {
  waitStatus_ = waitForExit(pid_);
  reaped_ = true;
  boost::system::error_code ignored;
  exitWatch_.close(ignored);
  closeInput();
  closePipesLater();
}

// Whatever the helper wrote last is still read. A descendant that holds its
// standard output or error open (a tool it started and left hanging) must
// not keep this session, or those pipes, alive, though.
void HelperChild::closePipesLater() {
  // Setting the timer anew cancels a pending escalation, so no signal follows the reaping. If the
  // output is still open after grace, closing it ends the pending read with an error, and that
  // lets finishIfDone() report.
  stopTimer_.expires_after(grace);
  stopTimer_.async_wait([weak = weak_from_this()](boost::system::error_code error) {
    const auto self = weak.lock();
    if (error || !self) return;
    boost::system::error_code ignored;
    self->output_.close(ignored);
    self->errors_.close(ignored);
  });
}

// waitStatus_ starts at 0, which would read as an exit with status 0, so reaped_ is tested first.
bool HelperChild::succeeded() const { return reaped_ && WIFEXITED(waitStatus_) && WEXITSTATUS(waitStatus_) == 0; }

void HelperChild::finishIfDone() {
  // The output reader and the exit watch both call this; the first to come finds the other
  // condition unmet and leaves the report to the second.
  if (!outputEnded_ || !reaped_ || endedReported_) return;
  endedReported_ = true;
  if (events_.ended) events_.ended(describeStatus(waitStatus_));
}

} // namespace vemra::viewer
