#include "viewer/viewer_server.hpp"

#include "viewer/http_connection.hpp"
#include "viewer/log.hpp"
#include "viewer/viewer_options.hpp"

namespace vemra::viewer {
namespace {

tcp::endpoint listeningEndpoint(const ViewerOptions& options) {
  return {net::ip::make_address(options.address), options.port};
}

// What a browser sends as Host for this endpoint.
std::string authority(const tcp::endpoint& endpoint) {
  const std::string address = endpoint.address().to_string();
  const std::string host = endpoint.address().is_v6() ? "[" + address + "]" : address;
  return host + ":" + std::to_string(endpoint.port());
}

} // namespace

ViewerServer::ViewerServer(net::io_context& io, const ViewerOptions& options, HelperCommand helper,
                           TimingLog* timingLog)
    : acceptor_(io, listeningEndpoint(options)), acceptPause_(io),
      policy_(authority(acceptor_.local_endpoint()), AccessPolicy::newToken()), helper_(std::move(helper)),
      timingLog_(timingLog) {
  accept();
}

std::string ViewerServer::url() const { return policy_.origin() + "/?token=" + policy_.token(); }

void ViewerServer::accept() {
  acceptor_.async_accept([this](beast::error_code error, tcp::socket socket) {
    if (error == net::error::operation_aborted || !acceptor_.is_open()) return;
    if (error) {
      acceptAfterPause();
      return;
    }
    std::make_shared<HttpConnection>(std::move(socket), policy_, [this](beast::tcp_stream stream, const auto& request) {
      open(std::move(stream), request);
    })->start();
    accept();
  });
}

void ViewerServer::acceptAfterPause() {
  acceptPause_.expires_after(acceptRetryPause);
  acceptPause_.async_wait([this](beast::error_code error) {
    if (!error && acceptor_.is_open()) accept();
  });
}

void ViewerServer::open(beast::tcp_stream stream, const http::request<http::empty_body>& request) {
  if (stopped_) return; // the viewer is ending
  const int id = ++lastId_;
  auto page = std::make_shared<PageSession>(id, std::move(stream), helper_, timingLog_, [this, id] { finished(id); });
  pages_.emplace(id, page);
  page->start(request);
}

void ViewerServer::finished(int id) {
  pages_.erase(id);
  if (stopped_ && pages_.empty()) stopped_();
}

void ViewerServer::stop(std::function<void()> done) {
  stopped_ = std::move(done);
  beast::error_code ignored;
  acceptor_.close(ignored);
  acceptPause_.cancel();
  if (pages_.empty()) {
    stopped_();
    return;
  }
  for (auto& [id, page] : pages_) page->stop();
}

} // namespace vemra::viewer
