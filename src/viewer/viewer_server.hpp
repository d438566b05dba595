#pragma once

#include "viewer/access_policy.hpp"
#include "viewer/beast.hpp"
#include "viewer/device_lister.hpp"
#include "viewer/page_session.hpp"
#include "viewer/recording_folder.hpp"
#include "viewer/refusal_log.hpp"
#include "viewer/screenshot_taker.hpp"
#include "viewer/waiting_connections.hpp"

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace vemra::viewer {

struct ViewerOptions;

// Listens for browsers, serves the page, and runs one PageSession per
// connected page.
class HttpConnection;

class ViewerServer {
public:
  // A failed accept (no descriptor left, most often) is tried again this much
  // later: at once, it would fail again while the connection waits, and the
  // one thread would spin.
  static constexpr auto acceptRetryPause = std::chrono::milliseconds(100);

  // Binds and listens at once; throws boost::system::system_error when the
  // address cannot be had.
  ViewerServer(net::io_context& io, const ViewerOptions& options, HelperCommand helper, TimingLog* timingLog);

  // The page's address, access token included, and with --udid the simulator.
  std::string url() const;
  // Stops accepting and stops every page; `done` runs once all are finished.
  void stop(std::function<void()> done);

private:
  void accept();
  void acceptAfterPause();
  void open(PageStream stream, const http::request<http::empty_body>& request);
  void finished(int id);
  std::optional<std::string> noRoom() const;
  void listDevices(std::function<void(std::string)> answer);

  tcp::acceptor acceptor_;
  net::steady_timer acceptPause_;
  std::optional<net::ssl::context> tls_;
  AccessPolicy policy_;
  RefusalLog refusals_;
  HelperCommand helper_;
  DeviceLister lister_;
  ScreenshotTaker screenshots_;
  TimingLog* timingLog_;
  std::string udid_;
  RecordingFolder recordings_;
  std::map<int, std::shared_ptr<PageSession>> pages_;
  WaitingConnections waiting_;
  std::size_t maxPages_;
  int lastId_ = 0;
  std::function<void()> stopped_;
};

} // namespace vemra::viewer
