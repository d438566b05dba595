#pragma once

#include "viewer/beast.hpp"
#include "viewer/helper_runs.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace vemra::viewer {

// The simulators for the pages' device lists and for the screenshots, which
// only a listed, booted simulator gets: `vemra-sim-helper list` run
// as a child on the viewer's thread, never waited for on it, one at a time:
// asks that come while a listing runs are answered with that listing.
class DeviceLister {
public:
  // A listing that has not ended by then is answered with an error, and its
  // helper stopped.
  static constexpr auto deadline = std::chrono::seconds(3);
  // The helper's list ({"devices":[...]}), or {"error":"..."} saying why there is none.
  using Answer = std::function<void(nlohmann::json)>;

  DeviceLister(const net::any_io_executor& executor, std::string helperPath);
  ~DeviceLister();
  DeviceLister(const DeviceLister&) = delete;
  DeviceLister& operator=(const DeviceLister&) = delete;

  void list(Answer answer);
  // The viewer is ending: a listing that runs is stopped, and none is started.
  void stop();

private:
  // Whether the listing started.
  bool start();
  void answerAll(const nlohmann::json& result);

  HelperRuns runs_;
  std::vector<Answer> waiting_; // for the listing that runs
  bool stopped_ = false;
};

} // namespace vemra::viewer
