#pragma once

// For the viewer's tests only (they link the viewer).
#include "viewer/viewer_options.hpp"
#include "viewer/viewer_server.hpp"

#include <nlohmann/json.hpp>

#include <memory>
#include <string>
#include <thread>

namespace vemra::test {

// A viewer on a thread of its own; the test is its browser, with plain
// blocking sockets. Its helper is `cat` unless given: it sends nothing and
// ends when its input closes.
class RunningViewer {
public:
  using tcp = viewer::tcp;

  explicit RunningViewer(viewer::ViewerOptions options = {}, viewer::HelperCommand helper = {"/bin/cat", {}})
      : work_(viewer::net::make_work_guard(io_)) {
    server_ = std::make_unique<viewer::ViewerServer>(io_, options, std::move(helper), nullptr);
    const std::string url = server_->url(); // http://127.0.0.1:<port>/?token=...[&udid=...]
    authority_ = url.substr(7, url.find("/?") - 7);
    port_ = static_cast<std::uint16_t>(std::stoi(authority_.substr(authority_.rfind(':') + 1)));
    const std::size_t token = url.find("token=") + 6;
    token_ = url.substr(token, url.find('&', token) - token);
    thread_ = std::thread([this] { io_.run(); });
  }
  ~RunningViewer() {
    // The work guard is let go on the viewer's thread alone, once it stopped.
    viewer::net::post(io_, [this] { server_->stop([this] { work_.reset(); }); });
    thread_.join();
  }
  RunningViewer(const RunningViewer&) = delete;
  RunningViewer& operator=(const RunningViewer&) = delete;

  tcp::socket connect() {
    tcp::socket socket(browserIo_);
    connect(socket);
    return socket;
  }
  void connect(tcp::socket& socket) { socket.connect({viewer::net::ip::make_address("127.0.0.1"), port_}); }
  // A socket to connect later, its descriptor already taken.
  tcp::socket unconnected() {
    tcp::socket socket(browserIo_);
    socket.open(tcp::v4());
    return socket;
  }

  // The whole response to `request` (the viewer closes after it), or what
  // came before the connection failed.
  std::string exchange(const std::string& request) {
    tcp::socket socket = connect();
    viewer::net::write(socket, viewer::net::buffer(request));
    return readAll(socket);
  }

  // The whole response to a GET of `target`.
  std::string get(const std::string& target) {
    return exchange("GET " + target + " HTTP/1.1\r\nHost: " + authority_ + "\r\n\r\n");
  }

  static std::string readAll(tcp::socket& socket) {
    std::string response;
    boost::system::error_code error;
    viewer::net::read(socket, viewer::net::dynamic_buffer(response), error);
    return response;
  }

  // A page's stream, opened as the viewer's own page opens it.
  using PageSocket = viewer::websocket::stream<tcp::socket>;
  PageSocket openStream() {
    PageSocket page(connect());
    page.set_option(viewer::websocket::stream_base::decorator(
        [origin = "http://" + authority_](viewer::websocket::request_type& request) {
          request.set(viewer::http::field::origin, origin);
        }));
    page.handshake(authority_, "/stream?token=" + token_);
    return page;
  }

  // The JSON of the next event `page` is sent (a frame of type 4), the
  // frames before it skipped; null when the stream ends first.
  static nlohmann::json nextEvent(PageSocket& page) {
    for (;;) {
      viewer::beast::flat_buffer message;
      boost::system::error_code error;
      page.read(message, error);
      if (error) return nullptr;
      const auto* bytes = static_cast<const std::uint8_t*>(message.data().data());
      if (message.size() >= 5 && bytes[0] == 4) return nlohmann::json::parse(bytes + 5, bytes + message.size());
    }
  }

  std::string upgradeRequest(const std::string& extra = "") const {
    return "GET /stream?token=" + token_ + " HTTP/1.1\r\nHost: " + authority_ + "\r\nOrigin: http://" + authority_ +
           "\r\nConnection: Upgrade\r\nUpgrade: websocket\r\nSec-WebSocket-Version: 13\r\n"
           "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n" +
           extra + "\r\n";
  }

  std::string authority_;
  std::string token_;
  std::uint16_t port_ = 0;

private:
  viewer::net::io_context io_{1};
  viewer::net::executor_work_guard<viewer::net::io_context::executor_type> work_;
  std::unique_ptr<viewer::ViewerServer> server_;
  std::thread thread_;
  viewer::net::io_context browserIo_;
};

} // namespace vemra::test
