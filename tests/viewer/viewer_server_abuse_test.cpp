// Abuse from outside the page: connections that trickle their requests or
// never close, more pages than allowed, requests the viewer must answer
// without serving.
#include "viewer/http_connection.hpp"
#include "viewer/viewer_options.hpp"
#include "viewer/viewer_server.hpp"
#include "viewer/waiting_connections.hpp"

#include "support/descriptor_limit.hpp"
#include "support/fake_helper.hpp"
#include "support/running_viewer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <vector>

namespace vemra::viewer {
namespace {

using namespace std::chrono_literals;

using test::RunningViewer;

// Whether the viewer has closed `socket` (it reads an end or an error
// within `wait`).
bool closedByViewer(tcp::socket& socket, std::chrono::milliseconds wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  // A blocking read on a quiet connection would wait past the deadline; this way it returns
  // would_block and the loop can look at the clock.
  socket.non_blocking(true);
  while (std::chrono::steady_clock::now() < deadline) {
    char byte;
    boost::system::error_code error;
    socket.read_some(net::buffer(&byte, 1), error);
    // The peer's orderly close also arrives as an error, end of file. A byte received gives no
    // error, so an answer sent before the close is read through first, one byte a round.
    if (error && error != net::error::would_block) return true;
    std::this_thread::sleep_for(10ms);
  }
  // Still open at the deadline, so expecting false costs the whole of `wait`.
  return false;
}

TEST(ViewerServerAbuseTest, ConnectionsTricklingTheirRequestsAreShedOldestFirstAndThePageIsStillServed) {
  RunningViewer viewer;
  std::vector<tcp::socket> trickling;
  const std::size_t extra = 20;
  const std::size_t cap = WaitingConnections::cap();
  for (std::size_t i = 0; i < cap + extra; ++i) {
    trickling.push_back(viewer.connect());
    net::write(trickling.back(), net::buffer(std::string("GET / HTTP/1.1\r\nHo")));
    // In order: the viewer sheds by the time it took each.
    if (i % 8 == 0) std::this_thread::sleep_for(5ms);
  }
  const auto start = std::chrono::steady_clock::now();
  const std::string page = viewer.exchange("GET / HTTP/1.1\r\nHost: " + viewer.authority_ + "\r\n\r\n");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
  EXPECT_TRUE(page.starts_with("HTTP/1.1 200 OK\r\n")) << page.substr(0, 100);
  for (std::size_t i = 0; i < extra; ++i) EXPECT_TRUE(closedByViewer(trickling[i], 2000ms)) << i;
  EXPECT_FALSE(closedByViewer(trickling.back(), 200ms));
}

// Descriptors this process may still open.
int freeDescriptors() {
  rlimit limit{};
  ::getrlimit(RLIMIT_NOFILE, &limit);
  int free = 0;
  for (int fd = 0; fd < static_cast<int>(limit.rlim_cur); ++fd) free += ::fcntl(fd, F_GETFD) < 0 ? 1 : 0;
  return free;
}

// Whether the viewer still holds `socket` open: what is written to it is
// taken. Once the viewer has closed it, the first write is answered with a
// reset and the next fails.
bool heldOpenByViewer(tcp::socket& socket) {
  boost::system::error_code error;
  for (int i = 0; i < 2 && !error; ++i) {
    net::write(socket, net::buffer(std::string("\r\n")), error);
    std::this_thread::sleep_for(100ms);
  }
  return !error;
}

// The flood and the viewer share this process's descriptors. Held until
// the deadline, the flood would leave the viewer room for a third of it at
// a time, and the fresh request would wait behind the rest for two
// deadlines; shed beyond the cap, it leaves the viewer room to spare.
TEST(ViewerServerAbuseTest, ConnectionsAnsweredThatNeverCloseAreShedOldestFirstAndAFreshRequestIsStillAnswered) {
  const test::DescriptorLimit limit(1000);
  RunningViewer viewer;
  const int viewerRoom = static_cast<int>(WaitingConnections::cap()) + 32;
  const int floodSize = freeDescriptors() - 1 - viewerRoom;
  ASSERT_GE(floodSize, 2 * viewerRoom) << "too few descriptors for the flood to outlast a deadline";
  // Every socket of the test is made first: the viewer may take what is left.
  std::vector<tcp::socket> flood;
  for (int i = 0; i < floodSize; ++i) flood.push_back(viewer.unconnected());
  tcp::socket fresh = viewer.unconnected();
  const std::string request = "GET / HTTP/1.1\r\nHost: " + viewer.authority_ + "\r\n\r\n";
  for (tcp::socket& socket : flood) {
    viewer.connect(socket);
    net::write(socket, net::buffer(request)); // and never reads its answer nor closes
  }
  const auto start = std::chrono::steady_clock::now();
  viewer.connect(fresh);
  net::write(fresh, net::buffer(request));
  const std::string page = RunningViewer::readAll(fresh);
  EXPECT_LT(std::chrono::steady_clock::now() - start, HttpConnection::headerDeadline);
  EXPECT_TRUE(page.starts_with("HTTP/1.1 200 OK\r\n")) << page.substr(0, 100);
  EXPECT_FALSE(heldOpenByViewer(flood.front()));
  EXPECT_TRUE(heldOpenByViewer(flood.back()));
}

// Lists one booted simulator, B, whose screenshot each run takes once the
// file "go" beside the script is there: until then the run hangs.
const char* const heldScreenshotHelper = R"(folder=$(dirname "$0")
case "$1" in
list) echo '{"devices":[{"name":"Phone","state":"Booted","udid":"B"}]}' ;;
screenshot) echo run >>"$folder/runs"
  while [ ! -e "$folder/go" ]; do sleep 0.05; done
  printf 'PNG bytes' ;;
esac)";

std::filesystem::path goFile(const test::FakeHelper& helper) { return helper.runs().parent_path() / "go"; }

// A download has no deadline while it is sent; a peer that then never
// closes is still let go of.
TEST(ViewerServerAbuseTest, APeerThatTookItsDownloadButNeverClosesIsLetGoOfAtTheDeadline) {
  const test::FakeHelper helper(heldScreenshotHelper);
  std::ofstream(goFile(helper)).put('\n');
  RunningViewer viewer({}, {helper.path(), {"stream"}, std::nullopt, true});
  tcp::socket browser = viewer.connect();
  net::write(browser, net::buffer("GET /screenshot?token=" + viewer.token_ +
                                  "&udid=B HTTP/1.1\r\nHost: " + viewer.authority_ + "\r\n\r\n"));
  const std::string picture = RunningViewer::readAll(browser); // to the end of what the viewer sends
  EXPECT_TRUE(picture.ends_with("\r\n\r\nPNG bytes")) << picture;
  std::this_thread::sleep_for(HttpConnection::headerDeadline + 1s);
  EXPECT_FALSE(heldOpenByViewer(browser));
}

// The lines of `file` (none while it is not there).
int lineCount(const std::filesystem::path& file) {
  std::ifstream in(file);
  return static_cast<int>(std::count(std::istreambuf_iterator<char>(in), {}, '\n'));
}

// Requests sent at once, each answered in full when the viewer closes it.
struct Requests {
  std::vector<tcp::socket> sockets;
  std::vector<std::string> answers;
  std::vector<bool> ended;

  Requests(RunningViewer& viewer, const std::string& request, int count) : answers(count), ended(count) {
    for (int i = 0; i < count; ++i) {
      sockets.push_back(viewer.connect());
      net::write(sockets.back(), net::buffer(request));
      sockets.back().non_blocking(true);
    }
  }
  // Reads what came until `count` are answered or `wait` passed; how many are.
  int waitForAnswers(int count, std::chrono::milliseconds wait) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
      for (std::size_t i = 0; i < sockets.size(); ++i) {
        char bytes[4096];
        boost::system::error_code error;
        while (!ended[i] && !error) {
          const std::size_t got = sockets[i].read_some(net::buffer(bytes), error);
          answers[i].append(bytes, got);
          ended[i] = error && error != net::error::would_block;
        }
      }
      const int done = static_cast<int>(std::count(ended.begin(), ended.end(), true));
      if (done >= count || std::chrono::steady_clock::now() > deadline) return done;
      std::this_thread::sleep_for(10ms);
    }
  }
};

TEST(ViewerServerAbuseTest, ScreenshotsBeyondTheFewTakenAtOnceAreRefusedWith503AtOnce) {
  const test::FakeHelper helper(heldScreenshotHelper);
  RunningViewer viewer({}, {helper.path(), {"stream"}, std::nullopt, true});
  const int most = static_cast<int>(ScreenshotTaker::mostAtOnce);
  const int excess = 6;
  const std::string request =
      "GET /screenshot?token=" + viewer.token_ + "&udid=B HTTP/1.1\r\nHost: " + viewer.authority_ + "\r\n\r\n";
  Requests requests(viewer, request, most + excess);
  // Before any held screenshot could end by its deadline.
  EXPECT_EQ(requests.waitForAnswers(excess, std::chrono::milliseconds(ScreenshotTaker::deadline) / 2), excess);
  const std::string refusal = "HTTP/1.1 503 Service Unavailable\r\n";
  const std::string why = "\r\n\r\nThe viewer is taking " + std::to_string(most) +
                          " screenshots already, its most at once; try again once one is done.\n";
  int refused = 0;
  for (const std::string& answer : requests.answers) {
    if (answer.empty()) continue;
    EXPECT_TRUE(answer.starts_with(refusal) && answer.ends_with(why)) << answer;
    ++refused;
  }
  EXPECT_EQ(refused, excess);

  std::ofstream(goFile(helper)).put('\n');
  EXPECT_EQ(requests.waitForAnswers(most + excess, 20s), most + excess);
  int taken = 0;
  for (const std::string& answer : requests.answers) taken += answer.starts_with("HTTP/1.1 200 OK\r\n") ? 1 : 0;
  EXPECT_EQ(taken, most);
  // Their places are free again.
  EXPECT_TRUE(viewer.exchange(request).ends_with("\r\n\r\nPNG bytes"));
  EXPECT_EQ(lineCount(helper.runs()), most + 1);
}

TEST(ViewerServerAbuseTest, AConnectionWhoseHeaderDoesNotComeWholeInTimeIsClosed) {
  RunningViewer viewer;
  tcp::socket slow = viewer.connect();
  net::write(slow, net::buffer(std::string("GET / HTTP/1.1\r\nHo")));
  // Still open after a second: the close that follows comes from the deadline, not from the
  // unfinished request being refused on sight.
  EXPECT_FALSE(closedByViewer(slow, 1000ms));
  EXPECT_TRUE(closedByViewer(slow, HttpConnection::headerDeadline + 2s));
}

TEST(ViewerServerAbuseTest, BeyondMaxPagesTheUpgradeIsRefusedWith503AndThePageCanAskWhy) {
  ViewerOptions options;
  options.maxPages = 1;
  RunningViewer viewer(options);
  tcp::socket first = viewer.connect();
  net::write(first, net::buffer(viewer.upgradeRequest()));
  std::string accepted;
  // Waits for the whole 101 answer, so that the only page slot is taken before the second request
  // asks for it. `first` stays open until the end of the test to hold that slot.
  net::read_until(first, net::dynamic_buffer(accepted), "\r\n\r\n");
  EXPECT_TRUE(accepted.starts_with("HTTP/1.1 101 ")) << accepted;

  const std::string why = "the viewer already shows 1 screen, its most (--max-pages); close one and try again";
  const std::string second = viewer.exchange(viewer.upgradeRequest());
  EXPECT_TRUE(second.starts_with("HTTP/1.1 503 Service Unavailable\r\n")) << second;
  EXPECT_TRUE(second.ends_with("\r\n\r\nService Unavailable: " + why + ".\n")) << second;
  // A browser hides the body of a refused WebSocket handshake from scripts, so the same address
  // has to give the reason to a plain GET as well.
  const std::string asked =
      viewer.exchange("GET /stream?token=" + viewer.token_ + " HTTP/1.1\r\nHost: " + viewer.authority_ + "\r\n\r\n");
  EXPECT_TRUE(asked.starts_with("HTTP/1.1 503 ")) << asked;
  EXPECT_TRUE(asked.ends_with("Service Unavailable: " + why + ".\n")) << asked;
  // Without the token it tells nothing.
  const std::string guessed =
      viewer.exchange("GET /stream?token=0 HTTP/1.1\r\nHost: " + viewer.authority_ + "\r\n\r\n");
  EXPECT_TRUE(guessed.starts_with("HTTP/1.1 403 ")) << guessed;
  first.close();
}

TEST(ViewerServerAbuseTest, WhileAPageMayOpenAPlainRequestForTheStreamIsToldToUpgrade) {
  RunningViewer viewer;
  const std::string asked =
      viewer.exchange("GET /stream?token=" + viewer.token_ + " HTTP/1.1\r\nHost: " + viewer.authority_ + "\r\n\r\n");
  // The same plain GET as in the test above, but with a slot free: the answer is then 426 in place
  // of the 503.
  EXPECT_TRUE(asked.starts_with("HTTP/1.1 426 ")) << asked;
}

TEST(ViewerServerAbuseTest, DuplicateHostOrOriginOversizeRequestsAndOtherMethodsAreAnsweredAsSuch) {
  RunningViewer viewer;
  const std::string host = "Host: " + viewer.authority_ + "\r\n";
  // The argument of upgradeRequest adds a header line to a request that is otherwise accepted,
  // here making a second Origin or Host. The 9000-byte fillers go once into a field and once into
  // the target, and both must give 431. The last case is the control: the same Host line alone
  // gets 200.
  const struct {
    std::string request;
    std::string status;
  } cases[] = {
      {"GET / HTTP/1.1\r\n" + host + host + "\r\n", "HTTP/1.1 400 Bad Request\r\n"},
      {"GET / HTTP/1.1\r\n" + host + "Host: evil.example\r\n\r\n", "HTTP/1.1 400 Bad Request\r\n"},
      {viewer.upgradeRequest("Origin: http://evil.example\r\n"), "HTTP/1.1 400 Bad Request\r\n"},
      {viewer.upgradeRequest("Host: " + viewer.authority_ + "\r\n"), "HTTP/1.1 400 Bad Request\r\n"},
      {"GET / HTTP/1.1\r\n" + host + "X-Filler: " + std::string(9000, 'a') + "\r\n\r\n",
       "HTTP/1.1 431 Request Header Fields Too Large\r\n"},
      {"GET /" + std::string(9000, 'a') + " HTTP/1.1\r\n" + host + "\r\n",
       "HTTP/1.1 431 Request Header Fields Too Large\r\n"},
      {"POST / HTTP/1.1\r\n" + host + "\r\n", "HTTP/1.1 405 Method Not Allowed\r\n"},
      {"GET / HTTP/1.1\r\n" + host + "\r\n", "HTTP/1.1 200 OK\r\n"},
  };
  for (const auto& c : cases) {
    // Cut short because two of the requests carry 9000 bytes of filler.
    SCOPED_TRACE(c.request.substr(0, 120));
    const std::string response = viewer.exchange(c.request);
    EXPECT_TRUE(response.starts_with(c.status)) << response.substr(0, 200);
    // HTTP requires a 405 answer to name the methods that are allowed.
    if (c.status.find("405") != std::string::npos) {
      EXPECT_NE(response.find("\r\nAllow: GET, HEAD\r\n"), std::string::npos) << response;
    }
  }
}

} // namespace
} // namespace vemra::viewer
