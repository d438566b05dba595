#pragma once

#include "viewer/access_policy.hpp"
#include "viewer/beast.hpp"

#include <functional>
#include <memory>

namespace vemra::viewer {

// One browser connection before it becomes a stream: serves the page's
// files, refuses what the access policy refuses, and hands an allowed
// WebSocket upgrade over to `upgrade`.
class HttpConnection : public std::enable_shared_from_this<HttpConnection> {
public:
  using Upgrade = std::function<void(beast::tcp_stream, const http::request<http::empty_body>&)>;

  HttpConnection(tcp::socket socket, const AccessPolicy& policy, Upgrade upgrade);
  void start();

private:
  void handle(const http::request<http::empty_body>& request);
  void serveFile(const http::request<http::empty_body>& request);
  void respond(const http::request<http::empty_body>& request, http::status status, std::string_view mediaType,
               std::string body);
  void refuse(const http::request<http::empty_body>& request, const std::string& why);

  beast::tcp_stream stream_;
  const AccessPolicy& policy_;
  Upgrade upgrade_;
  std::string peer_;
  beast::flat_buffer buffer_;
  http::request_parser<http::empty_body> parser_;
  http::response<http::string_body> response_;
};

} // namespace vemra::viewer
