#pragma once

#include "viewer/beast.hpp"

#include <boost/asio/ssl.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <optional>

namespace vemra::viewer {

// A browser's connection: plain TCP on loopback, or TLS over it (HTTPS and
// WSS) when the viewer has a certificate. One type for both, so that the
// connection and the page's session are written once; its lowest layer is
// the TCP stream either way (timeouts, closing).
class PageStream {
public:
  using executor_type = beast::tcp_stream::executor_type;
  using Tls = beast::ssl_stream<beast::tcp_stream>;

  explicit PageStream(beast::tcp_stream plain) : plain_(std::move(plain)) {}
  PageStream(beast::tcp_stream plain, net::ssl::context& tls) : tls_(std::in_place, std::move(plain), tls) {}
  PageStream(PageStream&&) = default;

  bool secure() const { return tls_.has_value(); }
  executor_type get_executor() { return next_layer().get_executor(); }
  beast::tcp_stream& next_layer() { return tls_ ? tls_->next_layer() : *plain_; }
  const beast::tcp_stream& next_layer() const { return tls_ ? tls_->next_layer() : *plain_; }

  // The TLS handshake as the server; done at once for plain TCP.
  template <class Handler>
  void async_handshake(Handler&& handler) {
    if (tls_) {
      tls_->async_handshake(net::ssl::stream_base::server, std::forward<Handler>(handler));
    } else {
      net::post(get_executor(), [handler = std::forward<Handler>(handler)]() mutable { handler(beast::error_code()); });
    }
  }

  template <class Buffers, class Handler>
  void async_read_some(const Buffers& buffers, Handler&& handler) {
    if (tls_) {
      tls_->async_read_some(buffers, std::forward<Handler>(handler));
    } else {
      plain_->async_read_some(buffers, std::forward<Handler>(handler));
    }
  }

  template <class Buffers, class Handler>
  void async_write_some(const Buffers& buffers, Handler&& handler) {
    if (tls_) {
      tls_->async_write_some(buffers, std::forward<Handler>(handler));
    } else {
      plain_->async_write_some(buffers, std::forward<Handler>(handler));
    }
  }

  // How a WebSocket session ends its connection (found by Beast through ADL).
  template <class Handler>
  friend void async_teardown(beast::role_type role, PageStream& stream, Handler&& handler) {
    if (stream.tls_) {
      using boost::beast::async_teardown;
      async_teardown(role, *stream.tls_, std::forward<Handler>(handler));
    } else {
      using boost::beast::async_teardown;
      async_teardown(role, *stream.plain_, std::forward<Handler>(handler));
    }
  }
  friend void teardown(beast::role_type role, PageStream& stream, beast::error_code& error) {
    if (stream.tls_) {
      using boost::beast::teardown;
      teardown(role, *stream.tls_, error);
    } else {
      using boost::beast::teardown;
      teardown(role, *stream.plain_, error);
    }
  }

private:
  std::optional<beast::tcp_stream> plain_;
  std::optional<Tls> tls_;
};

using WebSocket = websocket::stream<PageStream>;

} // namespace vemra::viewer
