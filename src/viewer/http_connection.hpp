#pragma once

#include "viewer/access_policy.hpp"
#include "viewer/beast.hpp"
#include "viewer/page_stream.hpp"
#include "viewer/recording_folder.hpp"
#include "viewer/refusal_log.hpp"
#include "viewer/screenshot_taker.hpp"
#include "viewer/waiting_connections.hpp"

#include <array>
#include <functional>
#include <memory>

namespace vemra::viewer {

// One browser connection before it becomes a stream: serves the page's
// files, refuses what the access policy refuses, and hands an allowed
// WebSocket upgrade over to `upgrade`.
class HttpConnection : public std::enable_shared_from_this<HttpConnection> {
public:
  using Upgrade = std::function<void(PageStream, const http::request<http::empty_body>&)>;
  // Why no page can be opened now (too many are open), or absent.
  using PageRoom = std::function<std::optional<std::string>()>;
  // Answers with the device list's JSON text, at once or later.
  using ListDevices = std::function<void(std::function<void(std::string)>)>;

  // A request's header must have come whole this long after the connection
  // was taken, a response must have been taken this long after it began, and
  // its peer must have closed this long after it took it.
  static constexpr auto headerDeadline = std::chrono::seconds(5);
  // A longer request header is answered with 431.
  static constexpr std::uint32_t maxHeaderSize = 8192;

  // With `tls`, the connection is HTTPS (and its stream WSS). Without
  // `listDevices` there is no device list to ask for.
  HttpConnection(tcp::socket socket, net::ssl::context* tls, const AccessPolicy& policy, RefusalLog& refusals,
                 const RecordingFolder& recordings, ScreenshotTaker& screenshots, WaitingConnections& waiting,
                 Upgrade upgrade, PageRoom pageRoom = {}, ListDevices listDevices = {});
  void start();
  // Whether it waits on its peer: for its request, or, answered, for the
  // peer to close.
  bool waiting() const { return waiting_; }
  // How many times it has begun to wait.
  unsigned waits() const { return waits_; }
  // Closes a connection that waits on its peer, to make room for others.
  void shed();

private:
  void handle(const http::request<http::empty_body>& request);
  void serveFile(const http::request<http::empty_body>& request);
  // GET /recordings/<name>?token=...: a finished recording of this viewer's,
  // if it is still a regular file.
  void serveRecording(const http::request<http::empty_body>& request, std::string_view name);
  // GET /screenshot?token=...&udid=...: a PNG of that simulator's screen.
  void serveScreenshot(const http::request<http::empty_body>& request);
  // Refuses a request without the page's token; whether it did.
  bool tokenRefused(const http::request<http::empty_body>& request);
  void setHeaders(http::fields& fields, std::string_view mediaType);
  template <class Body>
  void sendDownload(const http::request<http::empty_body>& request, http::response<Body>& response,
                    std::string_view mediaType, std::string_view fileName);
  void finishResponse(beast::error_code error);
  void respond(const http::request<http::empty_body>& request, http::status status, std::string_view mediaType,
               std::string body, std::string_view allow = {});
  void refuse(const http::request<http::empty_body>& request, const std::string& why,
              http::status status = http::status::forbidden);
  void answerStreamQuestion(const http::request<http::empty_body>& request);
  void answerDeviceList(const http::request<http::empty_body>& request);
  std::optional<std::string> noRoom() const;
  void waitOnPeer();
  void drain();
  void readRequest();

  PageStream stream_;
  const AccessPolicy& policy_;
  RefusalLog& refusals_;
  const RecordingFolder& recordings_;
  ScreenshotTaker& screenshots_;
  WaitingConnections& waitingConnections_;
  net::ip::address peerAddress_;
  Upgrade upgrade_;
  PageRoom pageRoom_;
  ListDevices listDevices_;
  std::string peer_;
  beast::flat_buffer buffer_;
  http::request_parser<http::empty_body> parser_;
  http::response<http::string_body> response_;
  http::response<http::file_body> fileResponse_;
  http::response<http::empty_body> headResponse_; // a download's headers, for HEAD
  bool waiting_ = false;
  unsigned waits_ = 0;
  std::array<char, 4096> drainBuffer_{};
};

} // namespace vemra::viewer
