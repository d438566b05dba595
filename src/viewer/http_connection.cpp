#include "viewer/http_connection.hpp"

#include "viewer/log.hpp"
#include "viewer/web_files.hpp"

namespace vemra::viewer {
namespace {

constexpr auto requestTimeout = std::chrono::seconds(30);

const WebFile* findFile(std::string_view target) {
  std::string_view path = target.substr(0, target.find('?'));
  if (path == "/") path = "/index.html";
  for (const WebFile& file : webFiles()) {
    if (file.path == path) return &file;
  }
  return nullptr;
}

} // namespace

HttpConnection::HttpConnection(tcp::socket socket, const AccessPolicy& policy, Upgrade upgrade)
    : stream_(std::move(socket)), policy_(policy), upgrade_(std::move(upgrade)) {
  boost::system::error_code error;
  const auto endpoint = stream_.socket().remote_endpoint(error);
  peer_ = error ? "an unknown peer" : endpoint.address().to_string() + ":" + std::to_string(endpoint.port());
}

void HttpConnection::start() {
  stream_.expires_after(requestTimeout);
  http::async_read(stream_, buffer_, parser_, [self = shared_from_this()](beast::error_code error, std::size_t) {
    if (error) return; // closed, timed out or malformed: nothing to answer
    self->handle(self->parser_.get());
  });
}

void HttpConnection::handle(const http::request<http::empty_body>& request) {
  const std::string_view host = standard(request[http::field::host]);
  if (websocket::is_upgrade(request)) {
    if (auto why = policy_.refuseUpgrade(host, standard(request[http::field::origin]), standard(request.target()))) {
      refuse(request, *why);
      return;
    }
    upgrade_(std::move(stream_), request);
    return;
  }
  if (auto why = policy_.refuseRequest(host)) {
    refuse(request, *why);
    return;
  }
  if (request.method() != http::verb::get && request.method() != http::verb::head) {
    respond(request, http::status::method_not_allowed, "text/plain; charset=utf-8", "Only GET and HEAD are served.\n");
    return;
  }
  serveFile(request);
}

void HttpConnection::serveFile(const http::request<http::empty_body>& request) {
  const WebFile* file = findFile(standard(request.target()));
  if (file == nullptr) {
    respond(request, http::status::not_found, "text/plain; charset=utf-8", "Not found.\n");
    return;
  }
  respond(request, http::status::ok, file->mediaType, std::string(file->content));
}

void HttpConnection::refuse(const http::request<http::empty_body>& request, const std::string& why) {
  Log::warn("Refused a request from " + peer_ + ": " + why + ".");
  respond(request, http::status::forbidden, "text/plain; charset=utf-8", "Forbidden: " + why + ".\n");
}

void HttpConnection::respond(const http::request<http::empty_body>& request, http::status status,
                             std::string_view mediaType, std::string body) {
  response_ = {status, request.version()};
  response_.set(http::field::server, "vemra-sim-viewer");
  response_.set(http::field::content_type, beast::string_view(mediaType.data(), mediaType.size()));
  response_.set(http::field::cache_control, "no-store");
  response_.set("X-Content-Type-Options", "nosniff");
  // The address carries the access token: it must not travel anywhere else.
  response_.set("Referrer-Policy", "no-referrer");
  response_.set("Content-Security-Policy", "default-src 'self'; frame-ancestors 'none'");
  // One request per connection: the page is a handful of small files, and
  // no idle connection outlives its page.
  response_.keep_alive(false);
  response_.body() = std::move(body);
  response_.prepare_payload();
  if (request.method() == http::verb::head) response_.body().clear();
  http::async_write(stream_, response_, [self = shared_from_this()](beast::error_code, std::size_t) {
    beast::error_code ignored;
    self->stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
  });
}

} // namespace vemra::viewer
