#include "viewer/http_connection.hpp"

#include "os/regular_file.hpp"
#include "viewer/attachment.hpp"
#include "viewer/log.hpp"
#include "viewer/query_string.hpp"
#include "viewer/web_files.hpp"

namespace vemra::viewer {
namespace {

constexpr std::string_view recordingsPath = "/recordings/";

// The query is cut off before the comparison, so "/?token=x" becomes "/" and then "/index.html".
// Paths are compared whole, with no decoding; null means that no file has this path.
const WebFile* findFile(std::string_view target) {
  std::string_view path = target.substr(0, target.find('?'));
  if (path == "/") path = "/index.html";
  for (const WebFile& file : webFiles()) {
    if (file.path == path) return &file;
  }
  return nullptr;
}

// The recording `name` at `path`, or absent (and logged). The folder is not
// the viewer's alone: what lies there now may be a link, or a FIFO, which
// would be served or hang the viewer's one thread.
std::optional<http::file_body::value_type> recordingBody(const std::filesystem::path& path, std::string_view name) {
  http::file_body::value_type body;
  beast::error_code error;
  try {
    beast::file file;
    file.native_handle(os::openRegularFile(path));
    body.reset(std::move(file), error);
  } catch (const std::runtime_error& why) {
    Log::warn("Refused to serve the recording " + std::string(name) + ": " + why.what() + ".");
    return std::nullopt;
  }
  if (error) return std::nullopt;
  return body;
}

} // namespace

namespace {

// A null `tls` chooses plain TCP. The context is used by reference, not owned.
PageStream streamOf(tcp::socket socket, net::ssl::context* tls) {
  if (tls) return PageStream(beast::tcp_stream(std::move(socket)), *tls);
  return PageStream(beast::tcp_stream(std::move(socket)));
}

} // namespace

HttpConnection::HttpConnection(tcp::socket socket, net::ssl::context* tls, const AccessPolicy& policy,
                               RefusalLog& refusals, const RecordingFolder& recordings, ScreenshotTaker& screenshots,
                               WaitingConnections& waiting, Upgrade upgrade, PageRoom pageRoom, ListDevices listDevices)
    : stream_(streamOf(std::move(socket), tls)), policy_(policy), refusals_(refusals), recordings_(recordings),
      screenshots_(screenshots), waitingConnections_(waiting), upgrade_(std::move(upgrade)),
      pageRoom_(std::move(pageRoom)), listDevices_(std::move(listDevices)) {
  boost::system::error_code error;
  const auto endpoint = stream_.next_layer().socket().remote_endpoint(error);
  if (!error) peerAddress_ = endpoint.address();
  peer_ = error ? "an unknown peer" : endpoint.address().to_string() + ":" + std::to_string(endpoint.port());
}

void HttpConnection::start() {
  parser_.header_limit(maxHeaderSize);
  beast::get_lowest_layer(stream_).expires_after(headerDeadline);
  waitOnPeer();
  // Read at once: a request already there is taken before the next
  // connection is accepted (and could shed this one).
  if (!stream_.secure()) {
    readRequest();
    return;
  }
  // The TLS handshake is within the header deadline.
  stream_.async_handshake([self = shared_from_this()](beast::error_code error) {
    if (error) {
      self->waiting_ = false;
      return;
    }
    self->readRequest();
  });
}

void HttpConnection::readRequest() {
  http::async_read(stream_, buffer_, parser_, [self = shared_from_this()](beast::error_code error, std::size_t) {
    self->waiting_ = false;
    if (error == http::error::header_limit) {
      // Whatever it holds, it is no request of the page.
      http::request<http::empty_body> request{http::verb::get, "/", 11};
      self->refuse(request, "its header is larger than " + std::to_string(maxHeaderSize) + " bytes",
                   http::status::request_header_fields_too_large);
      return;
    }
    if (error) return; // closed, shed, timed out or malformed: nothing to answer
    self->handle(self->parser_.get());
  });
}

void HttpConnection::waitOnPeer() {
  waiting_ = true;
  ++waits_;
  waitingConnections_.add(shared_from_this());
}

void HttpConnection::shed() {
  if (!waiting_) return;
  beast::error_code ignored;
  beast::get_lowest_layer(stream_).socket().shutdown(tcp::socket::shutdown_both, ignored);
  beast::get_lowest_layer(stream_).close();
}

// The order of the checks is part of the policy: repeated headers go first because the later
// checks read a single value, then the host is checked before any route runs. Routes that give out
// more than the page's own files check the token themselves, so a new one of that kind must call
// tokenRefused() first.
void HttpConnection::handle(const http::request<http::empty_body>& request) {
  // Which of two would be checked is anyone's guess: neither is.
  for (const auto field : {http::field::host, http::field::origin}) {
    if (request.count(field) > 1) {
      refuse(request, "it has more than one " + std::string(standard(http::to_string(field))) + " header",
             http::status::bad_request);
      return;
    }
  }
  const std::string_view host = standard(request[http::field::host]);
  if (websocket::is_upgrade(request)) {
    // An upgrade is judged on host, origin and target in one call, and so never reaches the token
    // checks of the routes below.
    if (auto why = policy_.refuseUpgrade(host, standard(request[http::field::origin]), standard(request.target()))) {
      refuse(request, *why);
      return;
    }
    // Refused before anything is started for it.
    if (auto why = noRoom()) {
      refuse(request, *why, http::status::service_unavailable);
      return;
    }
    // The stream is gone after this, so nothing here may respond any more. The request still
    // belongs to this connection, which can end when the read handler returns: what is needed
    // later must be copied.
    upgrade_(std::move(stream_), request);
    return;
  }
  if (auto why = policy_.refuseRequest(host)) {
    refuse(request, *why);
    return;
  }
  if (request.method() != http::verb::get && request.method() != http::verb::head) {
    respond(request, http::status::method_not_allowed, "text/plain; charset=utf-8", "Only GET and HEAD are served.\n",
            "GET, HEAD");
    return;
  }
  const std::string_view path = standard(request.target()).substr(0, standard(request.target()).find('?'));
  if (path == "/stream") {
    answerStreamQuestion(request);
    return;
  }
  // Without a device lister the path falls through to serveFile() and is treated like any other
  // file name.
  if (path == "/devices" && listDevices_) {
    answerDeviceList(request);
    return;
  }
  if (path == "/screenshot") {
    serveScreenshot(request);
    return;
  }
  if (path.starts_with(recordingsPath)) {
    // "/recordings/a.mp4?token=x" leaves "a.mp4", still as the browser wrote it; whether it names
    // a recording is for recordings_.offered() to say.
    serveRecording(request, path.substr(recordingsPath.size()));
    return;
  }
  serveFile(request);
}

// Without a pageRoom_ callback there is no limit on pages.
std::optional<std::string> HttpConnection::noRoom() const { return pageRoom_ ? pageRoom_() : std::nullopt; }

// A page whose stream could not be opened asks here why: the browser does
// not tell a page the status its upgrade was refused with.
void HttpConnection::answerStreamQuestion(const http::request<http::empty_body>& request) {
  if (tokenRefused(request)) return;
  if (auto why = noRoom()) {
    respond(request, http::status::service_unavailable, "text/plain; charset=utf-8",
            "Service Unavailable: " + *why + ".\n");
    return;
  }
  // Token and room are both fine, so this status tells the page that neither was the cause.
  respond(request, http::status::upgrade_required, "text/plain; charset=utf-8", "The stream is a WebSocket.\n");
}

// The list names the simulators: only the page holding the token may read it.
void HttpConnection::answerDeviceList(const http::request<http::empty_body>& request) {
  if (tokenRefused(request)) return;
  // The answer may come after this function has returned, so the callback keeps its own copy of
  // the request along with the connection.
  listDevices_([self = shared_from_this(), request](std::string json) {
    self->respond(request, http::status::ok, "application/json", std::move(json));
  });
}

void HttpConnection::serveFile(const http::request<http::empty_body>& request) {
  const WebFile* file = findFile(standard(request.target()));
  if (file == nullptr) {
    respond(request, http::status::not_found, "text/plain; charset=utf-8", "Not found.\n");
    return;
  }
  respond(request, http::status::ok, file->mediaType, std::string(file->content));
}

void HttpConnection::serveRecording(const http::request<http::empty_body>& request, std::string_view name) {
  if (tokenRefused(request)) return;
  const auto file = recordings_.offered(name);
  auto body = file ? recordingBody(*file, name) : std::nullopt;
  if (!body) {
    respond(request, http::status::not_found, "text/plain; charset=utf-8", "Not found.\n");
    return;
  }
  fileResponse_ = {http::status::ok, request.version()};
  fileResponse_.body() = std::move(*body);
  sendDownload(request, fileResponse_, "video/mp4", name);
}

void HttpConnection::serveScreenshot(const http::request<http::empty_body>& request) {
  if (tokenRefused(request)) return;
  // A missing "udid" is passed on as an empty string, not refused here.
  const std::string udid(QueryString::value(standard(request.target()), "udid").value_or(""));
  screenshots_.take(udid, [self = shared_from_this(), request](ScreenshotTaker::Answer answer) {
    if (answer.status != http::status::ok) {
      self->respond(request, answer.status, "text/plain; charset=utf-8", answer.body + "\n");
      return;
    }
    self->response_ = {http::status::ok, request.version()};
    self->response_.body() = std::move(answer.body);
    self->sendDownload(request, self->response_, "image/png", answer.fileName);
  });
}

// A download may take long on a slow link: no deadline, for a holder of the
// token only.
template <class Body>
void HttpConnection::sendDownload(const http::request<http::empty_body>& request, http::response<Body>& response,
                                  std::string_view mediaType, std::string_view fileName) {
  setHeaders(response, mediaType);
  response.set(http::field::content_disposition, Attachment::contentDisposition(fileName));
  response.prepare_payload();
  beast::get_lowest_layer(stream_).expires_never();
  const auto sent = [self = shared_from_this()](beast::error_code error, std::size_t) { self->finishResponse(error); };
  if (request.method() == http::verb::head) {
    // What GET would say, its Content-Length included, without the body.
    headResponse_ = http::response<http::empty_body>(response.base());
    http::async_write(stream_, headResponse_, sent);
    return;
  }
  http::async_write(stream_, response, sent);
}

// When this returns true the refusal is already being sent: the caller must return without
// responding again.
bool HttpConnection::tokenRefused(const http::request<http::empty_body>& request) {
  const auto why = policy_.refuseToken(standard(request.target()));
  if (why) refuse(request, *why);
  return why.has_value();
}

// The log and the browser get the same reason, the browser after the status's name, as in
// "Forbidden: ...".
void HttpConnection::refuse(const http::request<http::empty_body>& request, const std::string& why,
                            http::status status) {
  refusals_.refused(peerAddress_, "Refused a request from " + peer_ + ": " + why + ".");
  respond(request, status, "text/plain; charset=utf-8",
          std::string(standard(http::obsolete_reason(status))) + ": " + why + ".\n");
}

void HttpConnection::respond(const http::request<http::empty_body>& request, http::status status,
                             std::string_view mediaType, std::string body, std::string_view allow) {
  response_ = {status, request.version()};
  if (!allow.empty()) response_.set(http::field::allow, beast::string_view(allow.data(), allow.size()));
  setHeaders(response_, mediaType);
  response_.body() = std::move(body);
  response_.prepare_payload();
  // Only after prepare_payload(), so that HEAD announces the length GET would have: "Not found.\n"
  // gives a Content-Length of 11 and no body.
  if (request.method() == http::verb::head) response_.body().clear();
  // Counted afresh, because a device list or a screenshot may have taken longer than the header's
  // deadline. It is not renewed afterwards, so it also bounds drain().
  beast::get_lowest_layer(stream_).expires_after(headerDeadline);
  http::async_write(stream_, response_,
                    [self = shared_from_this()](beast::error_code error, std::size_t) { self->finishResponse(error); });
}

void HttpConnection::setHeaders(http::fields& fields, std::string_view mediaType) {
  fields.set(http::field::server, "vemra-sim-viewer");
  fields.set(http::field::content_type, beast::string_view(mediaType.data(), mediaType.size()));
  fields.set(http::field::cache_control, "no-store");
  fields.set("X-Content-Type-Options", "nosniff");
  // The address carries the access token: it must not travel anywhere else.
  fields.set("Referrer-Policy", "no-referrer");
  // The page may load only from its own origin, and no page may show it in a frame.
  fields.set("Content-Security-Policy", "default-src 'self'; frame-ancestors 'none'");
  // One request per connection: the page is a handful of small files, and
  // no idle connection outlives its page.
  fields.set(http::field::connection, "close");
}

void HttpConnection::finishResponse(beast::error_code error) {
  beast::error_code ignored;
  beast::get_lowest_layer(stream_).socket().shutdown(tcp::socket::shutdown_send, ignored);
  if (error) return;
  // Its own deadline: a download was sent without one.
  beast::get_lowest_layer(stream_).expires_after(headerDeadline);
  waitOnPeer();
  drain();
}

// What the browser still sends is read and dropped until it closes (or the
// deadline passes, or it is shed): closing with bytes unread would reset the
// connection, and the browser could lose the response.
void HttpConnection::drain() {
  // Each read overwrites the same small buffer. The first error ends the loop and gives up the
  // handler's share of the connection.
  stream_.async_read_some(net::buffer(drainBuffer_), [self = shared_from_this()](beast::error_code error, std::size_t) {
    if (!error) self->drain();
  });
}

} // namespace vemra::viewer
