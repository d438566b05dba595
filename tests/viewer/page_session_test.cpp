// A page's session as the viewer runs it, driven over its WebSocket.
#include "viewer/page_session.hpp"

#include "core/framing.hpp"

#include "support/fake_helper.hpp"
#include "support/running_viewer.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <future>
#include <iterator>
#include <string>
#include <thread>

#include <sys/socket.h>

namespace vemra::viewer {
namespace {

using namespace std::chrono_literals;

using test::RunningViewer;

// Whatever JSON a page sends, its handling never throws out of the viewer:
// the page is told why it went nowhere, and the viewer serves on.
TEST(PageSessionTest, AnyJsonThePageSendsIsRefusedWithANoticeAndTheViewerServesOn) {
  RunningViewer viewer;
  const struct {
    std::string message;
    std::string notice;
  } cases[] = {
      {R"({"type":1})", R"(Refused a message from the page: unknown input type "".)"},
      {"null", "Refused a message from the page: it is not one JSON object."},
      {"true", "Refused a message from the page: it is not one JSON object."},
      {R"(["record"])", "Refused a message from the page: it is not one JSON object."},
      {R"({"type":"record","action":1})", R"(Refused a record message: its action must be "start" or "stop".)"},
      {R"({"type":"record"})", R"(Refused a record message: its action must be "start" or "stop".)"},
  };
  auto page = viewer.openStream();
  page.text(true);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    page.write(net::buffer(c.message));
    const nlohmann::json event = RunningViewer::nextEvent(page);
    ASSERT_TRUE(event.is_object()) << "the stream ended";
    EXPECT_EQ(event.value("type", ""), "notice") << event.dump();
    EXPECT_EQ(event.value("message", ""), c.notice) << event.dump();
  }
  // Another page is served as the first one was.
  auto other = viewer.openStream();
  other.text(true);
  other.write(net::buffer(cases[0].message));
  EXPECT_EQ(RunningViewer::nextEvent(other), (nlohmann::json{{"type", "notice"}, {"message", cases[0].notice}}));
}

// The error's text names the folder, whose name need not be UTF-8; the page
// is told it all the same, and may press Record again.
TEST(PageSessionTest, ARecordingThatCannotStartSaysWhyEvenOfAFolderWhoseNameIsNoUtf8) {
  const test::FakeHelper helper("exec cat >/dev/null");
  const auto file = helper.runs().parent_path() / "not a folder \xff";
  std::ofstream(file).put('x');
  ViewerOptions options;
  options.recordDir = (file / "recordings").string();
  RunningViewer viewer(options, {helper.path(), {}});
  auto page = viewer.openStream();
  page.text(true);
  page.write(net::buffer(std::string(R"({"type":"record","action":"start"})")));
  const nlohmann::json event = RunningViewer::nextEvent(page);
  ASSERT_TRUE(event.is_object()) << "the stream ended";
  EXPECT_EQ(event.value("type", ""), "recording") << event.dump();
  EXPECT_EQ(event.value("state", ""), "stopped") << event.dump();
  EXPECT_TRUE(event.value("message", "").starts_with("The viewer cannot record: ")) << event.dump();
  EXPECT_NE(event.value("message", "").find("not a folder \uFFFD"), std::string::npos) << event.dump();
}

// A page that reads nothing falls behind: its video is dropped, and the
// helper is asked for the key frame that lets it catch up.
TEST(PageSessionTest, APageThatFallsBehindHasTheHelperAskedForAKeyFrame) {
  // The helper sends a key frame and far more video than the sockets and
  // the outbox hold, then writes down what it is sent.
  const test::FakeHelper helper(R"(cat "$(dirname "$0")/stream"; exec cat >"$(dirname "$0")/runs")");
  {
    std::ofstream stream(helper.runs().parent_path() / "stream", std::ios::binary);
    const Bytes slice(256 * 1024, 0xab);
    for (int i = 0; i < 128; ++i) {
      const Bytes frame = Framing::frame(StreamMessageType::h264,
                                         Framing::h264Payload(static_cast<std::uint64_t>(i) * 16'667, i == 0, slice));
      stream.write(reinterpret_cast<const char*>(frame.data()), static_cast<std::streamsize>(frame.size()));
    }
  }
  RunningViewer viewer({}, {helper.path(), {}});
  auto page = viewer.openStream();
  const auto asked = [&] {
    std::ifstream runs(helper.runs());
    return std::string(std::istreambuf_iterator<char>(runs), {});
  };
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (asked().empty() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(50ms);
  EXPECT_EQ(asked(), "{\"type\":\"keyframe\"}\n");
}

// A frame longer than any the helper writes is refused at its header: the
// page is told why its stream ends, the helper is stopped, and nothing of
// what follows is held in memory.
TEST(PageSessionTest, AFrameLongerThanAnyEndsThePagesStreamAtItsHeader) {
  const test::FakeHelper helper(R"(printf '\002\377\377\377\377'; exec cat /dev/zero)");
  RunningViewer viewer({}, {helper.path(), {}});
  auto page = viewer.openStream();
  // A viewer that waits for the rest of the frame sends nothing: fail, not hang.
  auto event = std::async(std::launch::async, [&page] { return RunningViewer::nextEvent(page); });
  if (event.wait_for(20s) == std::future_status::timeout) ::shutdown(page.next_layer().native_handle(), SHUT_RDWR);
  const nlohmann::json ended = event.get();
  ASSERT_TRUE(ended.is_object()) << "the stream ended, or said nothing for 20 s";
  EXPECT_EQ(ended.value("type", ""), "ended") << ended.dump();
  EXPECT_TRUE(ended.value("reason", "").starts_with("The viewer cannot read the helper's stream: frame 0 announces "
                                                    "4294967295 payload bytes"))
      << ended.dump();
}

} // namespace
} // namespace vemra::viewer
