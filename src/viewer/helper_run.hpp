#pragma once

#include "viewer/beast.hpp"
#include "viewer/helper_child.hpp"

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vemra::viewer {

// One run of the helper for one answer (its `list`, its `screenshot`): what
// it wrote on standard output, whole, once it ended. A run that has not
// ended by its deadline is stopped and answered as late: no request waits
// on a helper that hangs. Used on the viewer's thread.
class HelperRun {
public:
  struct Outcome {
    std::string output;
    std::string lastError;  // its last line on standard error, without "[vemra-sim-helper] error: "
    std::string status;     // how it ended ("exited with status 2"); empty when late
    bool succeeded = false; // it exited with status 0
    bool late = false;
  };
  using Done = std::function<void(Outcome)>;

  // Starts `path arguments...`; throws std::system_error naming what failed.
  static std::shared_ptr<HelperRun> start(const net::any_io_executor& executor, const std::string& path,
                                          const std::vector<std::string>& arguments,
                                          std::chrono::steady_clock::duration deadline, Done done);
  // Stops the helper; `done` is not called any more.
  void stop();

private:
  explicit HelperRun(const net::any_io_executor& executor, Done done) : timer_(executor), done_(std::move(done)) {}
  void finish();

  std::shared_ptr<HelperChild> helper_;
  net::steady_timer timer_;
  Done done_;
  Outcome outcome_;
};

} // namespace vemra::viewer
