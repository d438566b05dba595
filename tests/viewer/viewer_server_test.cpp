#include "viewer/viewer_server.hpp"

#include "viewer/viewer_options.hpp"

#include "support/descriptor_limit.hpp"
#include "support/sanitizers.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <string>

namespace vemra::viewer {
namespace {

using namespace std::chrono_literals;

std::chrono::nanoseconds threadCpuTime() {
  timespec now{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// Out of descriptors, the server cannot take a waiting connection; it tries
// again now and then rather than at once, over and over, on its one thread,
// and takes the connection once descriptors are free again.
TEST(ViewerServerTest, OutOfDescriptorsItWaitsBeforeAcceptingAgainAndThenServesTheWaitingBrowser) {
  // Their runtime checks memory through a pipe of its own, which a process
  // without a free descriptor cannot make: every check would report a fault.
  if (test::sanitized) GTEST_SKIP() << "no free descriptor is left for the sanitizer's own checks";
  net::io_context io(1);
  ViewerServer server(io, ViewerOptions{}, {"/bin/false", {}}, nullptr);
  const std::string url = server.url(); // http://127.0.0.1:<port>/?token=...
  const auto port = static_cast<std::uint16_t>(std::stoi(url.substr(url.rfind(':') + 1)));
  tcp::socket browser(io);
  browser.connect({net::ip::make_address(ViewerOptions{}.address), port});
  net::write(browser, net::buffer("GET / HTTP/1.1\r\nHost: " + url.substr(7, url.find("/?") - 7) + "\r\n\r\n"));

  const auto stall = 5 * ViewerServer::acceptRetryPause;
  std::chrono::nanoseconds busy{};
  {
    const test::DescriptorLimit limit(0);
    const auto start = threadCpuTime();
    io.run_for(stall);
    busy = threadCpuTime() - start;
  }
  // Retrying at once keeps the thread busy nearly all of that time.
  EXPECT_LT(busy, stall / 4);

  std::string response(9, '\0');
  boost::system::error_code readError;
  net::async_read(browser, net::buffer(response), [&](boost::system::error_code error, std::size_t) {
    readError = error;
    io.stop();
  });
  io.restart();
  io.run_for(30s);
  EXPECT_FALSE(readError) << readError.message();
  EXPECT_EQ(response, "HTTP/1.1 ");
  server.stop([] {});
}

} // namespace
} // namespace vemra::viewer
