/*
 * Turns a page's request for a screenshot into one answer: the picture, or a status with a
 * sentence for the user. take() checks the udid and looks it up in the helper's device list,
 * shoot() starts the helper, and pictureOf() judges how the run went. The list and the run report
 * through callbacks that carry `done` along, so each step either answers and returns or hands
 * `done` on.
 */
#include "viewer/screenshot_taker.hpp"

#include "viewer/attachment.hpp"
#include "viewer/helper_runs.hpp"
#include "viewer/json_field.hpp"

#include <system_error>

namespace vemra::viewer {
namespace {

// A UDID from a request, as the user is shown it: not too long.
std::string shown(const std::string& udid) { return udid.size() <= 64 ? udid : udid.substr(0, 64) + "…"; }

ScreenshotTaker::Answer failure(http::status status, const std::string& why) { return {status, why, {}}; }

// Lateness is tested first, so a run past the deadline gives 504 whatever it had written by then.
ScreenshotTaker::Answer pictureOf(const HelperRun::Outcome& outcome, const std::string& deviceName) {
  if (outcome.late) {
    return failure(http::status::gateway_timeout, "The screenshot was not taken within " +
                                                      std::to_string(ScreenshotTaker::deadline.count()) + " seconds.");
  }
  // A run that succeeded but wrote nothing fails too, else an empty body would go out as a picture
  // with 200.
  if (!outcome.succeeded || outcome.output.empty()) {
    return failure(http::status::bad_gateway,
                   "The screenshot failed: " +
                       (outcome.lastError.empty() ? "the helper " + outcome.status + "." : outcome.lastError));
  }
  // The time in the file name is that of the finished run, not of the request.
  return {http::status::ok, outcome.output, Attachment::screenshotName(deviceName, std::time(nullptr))};
}

} // namespace

ScreenshotTaker::ScreenshotTaker(const net::any_io_executor& executor, std::string helperPath, DeviceLister& lister,
                                 std::string viewerUdid)
    : runs_(executor, std::move(helperPath), mostAtOnce), lister_(lister), viewerUdid_(std::move(viewerUdid)) {}

void ScreenshotTaker::take(const std::string& udid, Done done) {
  if (udid.empty()) {
    done(failure(http::status::bad_request, "The screenshot names no simulator (udid)."));
    return;
  }
  if (!viewerUdid_.empty() && udid != viewerUdid_) {
    done(failure(http::status::not_found,
                 "This viewer shows the simulator " + viewerUdid_ + " only, not " + shown(udid) + "."));
    return;
  }
  // The lambda has its own copy of `udid`, as the caller's string may be gone when the list
  // arrives.
  lister_.list([this, udid, done = std::move(done)](const nlohmann::json& list) {
    // Must come before `devices` is read: indexing a const json by a key it lacks is undefined.
    if (list.contains("error")) {
      done(failure(http::status::service_unavailable, JsonField::text(list, "error")));
      return;
    }
    for (const auto& device : list["devices"]) {
      if (JsonField::text(device, "udid") != udid) continue;
      const std::string name = JsonField::text(device, "name");
      const std::string state = JsonField::text(device, "state");
      if (state != "Booted") {
        done(failure(http::status::conflict,
                     "The simulator " + name + " is not booted (" + state + "): it has no screen to take."));
        return;
      }
      shoot(udid, name, done);
      // Ends the search; running on to the 404 below would call `done` again.
      return;
    }
    done(failure(http::status::not_found, "No simulator with id " + shown(udid) + " is listed."));
  });
}

void ScreenshotTaker::shoot(const std::string& udid, const std::string& deviceName, Done done) {
  bool started = false;
  try {
    // Stays false when mostAtOnce helpers are running, which is answered with 503 below; a helper
    // that cannot be started throws instead and gives 500.
    started =
        runs_.start({"screenshot", "--udid", udid}, deadline,
                    [deviceName, done](const HelperRun::Outcome& outcome) { done(pictureOf(outcome, deviceName)); });
  } catch (const std::system_error& error) {
    done(failure(http::status::internal_server_error,
                 std::string("The viewer could not start the helper: ") + error.what() + "."));
    return;
  }
  if (!started) {
    done(failure(http::status::service_unavailable, "The viewer is taking " + std::to_string(mostAtOnce) +
                                                        " screenshots already, its most at once; try again once one "
                                                        "is done."));
  }
}

void ScreenshotTaker::stop() { runs_.stop(); }

} // namespace vemra::viewer
