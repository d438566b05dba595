#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <thread>
#include <vector>

namespace vemra::test {

// How a running child's standard output pipe is set up.
struct OutputPipe {
  int capacity = 0;         // in bytes (the system rounds it up to a page); 0 keeps its default
  bool nonBlocking = false; // as some parents leave it: the child's writes may then be partial
  // Filled up before the child starts and read only from resumeOutput() on:
  // the child's first write waits until then. The filling is not in out().
  bool full = false;
};

// The child's standard descriptors, where they are not the three pipes.
struct StandardDescriptors {
  std::vector<int> closed; // those (0 to 2) the child starts with closed
  std::string outputFile;  // when set, standard output is this file (such as /dev/full), not the pipe
};

// A program running beside the test, with pipes on its standard streams.
// Threads collect its output as it arrives, so the test can write input,
// watch the output, signal it and wait for its end. A child still running
// when this is destroyed is killed.
class RunningChild {
public:
  using Condition = std::function<bool(const std::string& out, const std::string& err)>;

  // It starts with `heldSignals` blocked, as a parent that must not lose
  // even a signal sent at once starts it (os::ChildSetup).
  explicit RunningChild(const std::vector<std::string>& argv, OutputPipe output = {},
                        const StandardDescriptors& descriptors = {}, std::vector<int> heldSignals = {});
  ~RunningChild();
  RunningChild(const RunningChild&) = delete;
  RunningChild& operator=(const RunningChild&) = delete;

  pid_t pid() const { return pid_; }

  // False once its standard input is closed or broken.
  bool write(std::string_view input);
  void closeInput();
  // Closes the read end of its standard output: its next write fails.
  void closeOutput();
  // Stops reading its standard output until resumeOutput(), as a parent
  // that falls behind would: once the pipe is full its writes wait. At most
  // one piece already being read still arrives after the call.
  void pauseOutput();
  void resumeOutput();
  void signal(int number);
  // Whether its main thread is inside a write to its standard output, as
  // it stays while that pipe is full.
  bool writingOutput() const;

  // Polls the output until the condition holds; false when `limit` passed first.
  bool waitFor(const Condition& condition, std::chrono::milliseconds limit);
  std::string out() const;
  std::string err() const;

  // Its exit status (128 + the signal when killed); absent while it still
  // runs after `limit`. Once it ended, all of its output has been collected.
  std::optional<int> waitForExit(std::chrono::milliseconds limit);

private:
  struct Drain {
    int fd = -1;
    int stopRead = -1; // a byte written to stopWrite ends the collecting early
    int stopWrite = -1;
    bool paused = false;  // guarded by lock_
    std::size_t skip = 0; // bytes at the start that are not the child's
    std::string text;
    std::thread thread;
  };
  void startCollecting(Drain& drain);
  void collect(Drain& drain);
  void setPaused(Drain& drain, bool paused);
  void finish(Drain& drain, bool early);

  pid_t pid_ = -1;
  int input_ = -1;
  std::optional<int> status_;
  mutable std::mutex lock_; // guards the drains' text
  std::condition_variable arrived_;
  Drain out_;
  Drain err_;
};

} // namespace vemra::test
