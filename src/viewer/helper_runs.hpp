#pragma once

#include "viewer/beast.hpp"
#include "viewer/helper_run.hpp"

#include <chrono>
#include <cstddef>
#include <list>
#include <memory>
#include <string>
#include <vector>

namespace vemra::viewer {

// The runs of the helper for one kind of answer (the list, screenshots), at
// most a few at once: each is a process of some MiB that may hang until its
// deadline, so asks beyond them must not start more. All are stopped when
// the viewer ends. Used on the viewer's thread.
class HelperRuns {
public:
  HelperRuns(const net::any_io_executor& executor, std::string helperPath, std::size_t most);
  ~HelperRuns() { stop(); }
  HelperRuns(const HelperRuns&) = delete;
  HelperRuns& operator=(const HelperRuns&) = delete;

  std::size_t running() const { return running_.size(); }
  // Starts `helper arguments...`, `done` as HelperRun's; false, without it,
  // when `most` already run. Throws std::system_error naming what failed.
  [[nodiscard]] bool start(const std::vector<std::string>& arguments, std::chrono::steady_clock::duration deadline,
                           HelperRun::Done done);
  // Stops every run; their `done` is not called.
  void stop();

private:
  net::any_io_executor executor_;
  std::string helperPath_;
  std::size_t most_;
  std::list<std::shared_ptr<HelperRun>> running_;
};

} // namespace vemra::viewer
