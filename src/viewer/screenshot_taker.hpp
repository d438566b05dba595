#pragma once

#include "viewer/beast.hpp"
#include "viewer/device_lister.hpp"
#include "viewer/helper_runs.hpp"

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

namespace vemra::viewer {

// The pages' Screenshot button: the helper's `screenshot` (one upright PNG
// at the screen's full size) of a booted simulator the viewer serves, named
// after the device and the local time. With a --udid of its own the viewer
// serves that simulator only; any simulator must be in the helper's list,
// which also names it. Used on the viewer's thread.
class ScreenshotTaker {
public:
  // A helper that has not written its picture by then is stopped.
  static constexpr auto deadline = std::chrono::seconds(10);
  // At most this many are taken at once, each by a helper of its own; one
  // asked beyond them is refused with 503 at once. As many as the screens a
  // viewer shows by default (--max-pages), each with its button.
  static constexpr std::size_t mostAtOnce = 4;

  struct Answer {
    http::status status = http::status::ok;
    std::string body;     // the PNG; else why there is none, as the user reads it
    std::string fileName; // with the PNG
  };
  using Done = std::function<void(Answer)>;

  ScreenshotTaker(const net::any_io_executor& executor, std::string helperPath, DeviceLister& lister,
                  std::string viewerUdid);

  // `udid` as the page's request names it.
  void take(const std::string& udid, Done done);
  // The viewer is ending: the screenshots being taken are stopped, unanswered.
  void stop();

private:
  void shoot(const std::string& udid, const std::string& deviceName, Done done);

  HelperRuns runs_;
  DeviceLister& lister_;
  std::string viewerUdid_;
};

} // namespace vemra::viewer
