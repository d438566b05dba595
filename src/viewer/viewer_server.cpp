/*
 * Accepts browsers one after another and gives each socket to an HttpConnection, which calls back
 * to open a stream, ask for room or list the devices. An opened stream becomes a PageSession held
 * in pages_ until it reports its end through finished(), and the size of that map is what the
 * limit on open screens is checked against. stop() sets stopped_, which also serves as the sign
 * that the viewer is ending; whichever of stop() and finished() finds no page left then calls it.
 */
#include "viewer/viewer_server.hpp"

#include "viewer/http_connection.hpp"
#include "viewer/log.hpp"
#include "viewer/query_string.hpp"
#include "viewer/viewer_options.hpp"

namespace vemra::viewer {
namespace {

// Throws boost::system::system_error when the address is not an IP address in text form.
tcp::endpoint listeningEndpoint(const ViewerOptions& options) {
  return {net::ip::make_address(options.address), options.port};
}

// The certificate and key of --tls-cert and --tls-key, or none; throws
// std::runtime_error naming the file that cannot be used.
std::optional<net::ssl::context> tlsContext(const ViewerOptions& options) {
  // Only the certificate is tested here, so the options must hold a key whenever they hold a
  // certificate.
  if (!options.secure()) return std::nullopt;
  std::optional<net::ssl::context> context(std::in_place, net::ssl::context::tls_server);
  // With these versions off, TLS 1.2 is the oldest a browser can use.
  context->set_options(net::ssl::context::default_workarounds | net::ssl::context::no_sslv2 |
                       net::ssl::context::no_sslv3 | net::ssl::context::no_tlsv1 | net::ssl::context::no_tlsv1_1 |
                       net::ssl::context::single_dh_use);
  boost::system::error_code error;
  context->use_certificate_chain_file(*options.tlsCert, error);
  if (error) throw std::runtime_error("cannot use --tls-cert " + *options.tlsCert + ": " + error.message() + ".");
  // Loaded after the certificate, so that OpenSSL can compare the two: a key that does not belong
  // to it is reported here.
  context->use_private_key_file(*options.tlsKey, net::ssl::context::pem, error);
  if (error) throw std::runtime_error("cannot use --tls-key " + *options.tlsKey + ": " + error.message() + ".");
  return context;
}

} // namespace

// The members are built in the order the header declares them, and some need earlier ones. policy_
// asks the bound acceptor_ for its port, since with port 0 only the system knows it; lister_ and
// screenshots_ read helper_.path, as `helper` has been moved from by then.
ViewerServer::ViewerServer(net::io_context& io, const ViewerOptions& options, HelperCommand helper,
                           TimingLog* timingLog)
    : acceptor_(io, listeningEndpoint(options)), acceptPause_(io), tls_(tlsContext(options)),
      policy_(acceptor_.local_endpoint().address(), acceptor_.local_endpoint().port(), AccessPolicy::newToken(),
              options.secure()),
      refusals_(io.get_executor()), helper_(std::move(helper)), lister_(io.get_executor(), helper_.path),
      screenshots_(io.get_executor(), helper_.path, lister_, options.udid), timingLog_(timingLog), udid_(options.udid),
      recordings_(options.recordDir, options.recordLimit), maxPages_(static_cast<std::size_t>(options.maxPages)) {
  accept();
}

std::string ViewerServer::url() const {
  const std::string page = policy_.origin() + "/?token=" + policy_.token();
  return udid_.empty() ? page : page + "&udid=" + QueryString::encoded(udid_);
}

void ViewerServer::accept() {
  acceptor_.async_accept([this](beast::error_code error, tcp::socket socket) {
    // An accept that completed just before stop() closed the acceptor can still arrive without an
    // error, hence the second test.
    if (error == net::error::operation_aborted || !acceptor_.is_open()) return;
    if (error) {
      acceptAfterPause();
      return;
    }
    // Each picture goes out as it comes, never held back for an earlier one's acknowledgement.
    beast::error_code ignored;
    socket.set_option(tcp::no_delay(true), ignored);
    // The lambdas hold a bare `this`, so the server must outlive any connection that may still
    // call them.
    auto connection = std::make_shared<HttpConnection>(
        std::move(socket), tls_ ? &*tls_ : nullptr, policy_, refusals_, recordings_, screenshots_, waiting_,
        [this](PageStream stream, const auto& request) { open(std::move(stream), request); },
        [this] { return noRoom(); },
        // With a --udid of the viewer's there is no list to choose from.
        helper_.udidFromPage ? HttpConnection::ListDevices([this](auto answer) { listDevices(std::move(answer)); })
                             : HttpConnection::ListDevices());
    connection->start();
    accept();
  });
}

std::optional<std::string> ViewerServer::noRoom() const {
  // With maxPages_ 4, a fourth screen finds 3 open and is let in; a fifth finds 4 and gets the
  // text below.
  if (pages_.size() < maxPages_) return std::nullopt;
  return "the viewer already shows " + std::to_string(pages_.size()) + " screen" + (pages_.size() == 1 ? "" : "s") +
         ", its most (--max-pages); close one and try again";
}

// The helper's list, or why there is none, and how many screens are open
// of how many the viewer shows at once.
void ViewerServer::listDevices(std::function<void(std::string)> answer) {
  lister_.list([this, answer = std::move(answer)](nlohmann::json list) {
    // Counted when the list arrives, not when it was asked for, and added to an error answer too.
    list["streams"] = pages_.size();
    list["maxStreams"] = maxPages_;
    answer(list.dump());
  });
}

void ViewerServer::acceptAfterPause() {
  acceptPause_.expires_after(acceptRetryPause);
  acceptPause_.async_wait([this](beast::error_code error) {
    // stop() cancels the timer, which gives an error here; is_open() covers a wait that had
    // already run out.
    if (!error && acceptor_.is_open()) accept();
  });
}

void ViewerServer::open(PageStream stream, const http::request<http::empty_body>& request) {
  if (stopped_) return; // the viewer is ending
  // Ids are not reused, so a late finished() cannot remove another page.
  const int id = ++lastId_;
  auto page = std::make_shared<PageSession>(id, std::move(stream), helper_, timingLog_, recordings_,
                                            [this, id] { finished(id); });
  // Entered before start(), so that a page that ends at once is found by finished().
  pages_.emplace(id, page);
  page->start(request);
}

void ViewerServer::finished(int id) {
  pages_.erase(id);
  if (stopped_ && pages_.empty()) stopped_();
}

void ViewerServer::stop(std::function<void()> done) {
  // Set before anything is stopped, so that open() takes no new page and the last finished() finds
  // it. `done` must not be empty, as emptiness means the viewer is not ending.
  stopped_ = std::move(done);
  beast::error_code ignored;
  acceptor_.close(ignored);
  acceptPause_.cancel();
  refusals_.stop();
  lister_.stop();
  screenshots_.stop();
  if (pages_.empty()) {
    // Without pages `done` runs before stop() returns.
    stopped_();
    return;
  }
  for (auto& [id, page] : pages_) page->stop();
}

} // namespace vemra::viewer
