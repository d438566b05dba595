#include "viewer/viewer_server.hpp"

#include "viewer/viewer_options.hpp"

#include "support/descriptor_limit.hpp"
#include "support/fake_helper.hpp"
#include "support/running_viewer.hpp"
#include "support/sanitizers.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <regex>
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

// Lists a booted "Phone/1" (B), a shut down "Pad" (S) and a booted "Broken"
// (F) whose screenshot fails; B's screenshot is a few bytes.
const char* const screenshotHelper = R"(case "$1" in
list) echo '{"devices":[{"name":"Phone/1","state":"Booted","udid":"B"},{"name":"Pad","state":"Shutdown","udid":"S"},{"name":"Broken","state":"Booted","udid":"F"}]}' ;;
screenshot) case "$3" in
  B) printf 'PNG bytes' ;;
  *) echo '[vemra-sim-helper] error: Could not read the screen.' >&2; exit 2 ;;
  esac ;;
esac)";

TEST(ViewerServerTest, AScreenshotComesOnlyWithTheTokenOfABootedListedSimulatorOrSaysWhyNot) {
  const test::FakeHelper helper(screenshotHelper);
  test::RunningViewer viewer({}, {helper.path(), {"stream"}, std::nullopt, true});
  const std::string token = "token=" + viewer.token_;
  const struct {
    std::string query;
    std::string status;
    std::string body;
  } cases[] = {
      {"udid=B", "403 Forbidden", ""},
      {"token=0&udid=B", "403 Forbidden", ""},
      {token, "400 Bad Request", "The screenshot names no simulator (udid).\n"},
      {token + "&udid=X", "404 Not Found", "No simulator with id X is listed.\n"},
      {token + "&udid=S", "409 Conflict", "The simulator Pad is not booted (Shutdown): it has no screen to take.\n"},
      {token + "&udid=F", "502 Bad Gateway", "The screenshot failed: Could not read the screen.\n"},
      {token + "&udid=B", "200 OK", "PNG bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    const std::string response = viewer.get("/screenshot?" + c.query);
    EXPECT_TRUE(response.starts_with("HTTP/1.1 " + c.status + "\r\n")) << response;
    if (!c.body.empty()) {
      EXPECT_TRUE(response.ends_with("\r\n\r\n" + c.body)) << response;
    }
  }
  const std::string picture = viewer.get("/screenshot?" + token + "&udid=B");
  EXPECT_NE(picture.find("\r\nContent-Type: image/png\r\n"), std::string::npos) << picture;
  // The device's name with its "/" made a "-", and the time.
  const std::regex disposition("\r\nContent-Disposition: attachment; filename=\"Phone-1 "
                               "(\\d{4}-\\d\\d-\\d\\d) (\\d\\d-\\d\\d-\\d\\d)\\.png\"; "
                               "filename\\*=UTF-8''Phone-1%20\\1%20\\2\\.png\r\n");
  EXPECT_TRUE(std::regex_search(picture, disposition)) << picture;
}

TEST(ViewerServerTest, AViewerOfOneSimulatorTakesNoOtherSimulatorsScreenshot) {
  const test::FakeHelper helper(screenshotHelper);
  ViewerOptions options;
  options.udid = "B";
  test::RunningViewer viewer(options, {helper.path(), options.helperArguments()});
  const std::string response = viewer.get("/screenshot?token=" + viewer.token_ + "&udid=F");
  EXPECT_TRUE(response.starts_with("HTTP/1.1 404 Not Found\r\n")) << response;
  EXPECT_TRUE(response.ends_with("\r\n\r\nThis viewer shows the simulator B only, not F.\n")) << response;
  EXPECT_TRUE(viewer.get("/screenshot?token=" + viewer.token_ + "&udid=B").starts_with("HTTP/1.1 200 OK\r\n"));
}

} // namespace
} // namespace vemra::viewer
