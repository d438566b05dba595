#pragma once

#include "core/frame_reader.hpp"
#include "core/stream_event.hpp"
#include "viewer/beast.hpp"
#include "viewer/helper_child.hpp"
#include "viewer/helper_command.hpp"
#include "viewer/log.hpp"
#include "viewer/page_outbox.hpp"
#include "viewer/page_recording.hpp"
#include "viewer/page_stream.hpp"
#include "viewer/recording_folder.hpp"

#include <nlohmann/json_fwd.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vemra::viewer {

class TimingLog;

// One connected page and its own helper: the helper's frames go to the page
// as binary WebSocket messages, one frame each, as the helper wrote them;
// the page's text messages go to the helper as input lines. The page is told
// why the helper ended (the helper's own `ended` event, or one of ours when
// it died without one). When the page goes, the helper is stopped; when the
// helper ends, the page is closed. Neither side can keep the session alive:
// a page that stops reading is cut off linger after the helper ended. The
// page may record its stream, one recording at a time, into `recordings`.
// The viewer adds events of its own: the recording's, and how many video
// frames it dropped for the page ({"type":"stats","viewerDropped":N}), at
// most every statsInterval, when that changed.
class PageSession : public std::enable_shared_from_this<PageSession> {
public:
  static constexpr auto linger = std::chrono::seconds(3);
  // A page whose socket has not taken a message this long after it was
  // begun is ended, and its helper stopped: it has stopped reading.
  static constexpr auto writeDeadline = std::chrono::seconds(15);
  // A page is pinged when it has sent nothing for half this long, and ended
  // when it has not answered (nor sent anything) for this long.
  static constexpr auto idleTimeout = std::chrono::seconds(30);
  // The log takes this many of the helper's lines, and of the warnings about
  // this page, per interval; the others are counted (see LogBudget).
  static constexpr std::size_t helperLinesPerInterval = 50;
  static constexpr std::size_t warningsPerInterval = 5;
  static constexpr auto logInterval = std::chrono::seconds(5);
  static constexpr auto statsInterval = std::chrono::seconds(1);

  PageSession(int id, PageStream stream, const HelperCommand& helper, TimingLog* timingLog, RecordingFolder& recordings,
              std::function<void()> finished);

  // Completes the WebSocket handshake of `request`, then starts the helper.
  void start(const http::request<http::empty_body>& request);
  // The viewer is ending: stops the helper as if the page had gone.
  void stop();

private:
  void startHelper(const std::vector<std::string>& arguments);
  void endWithoutHelper(const std::string& reason);
  void readFromPage();
  void messageFromPage(std::size_t size, bool text);
  // Tells the page, and the log, why a message of its own went nowhere.
  void refuse(const std::string& refusal);
  // {"type":"record","action":"start"|"stop"} from the page.
  void record(const std::string& action);
  void startRecording();
  void recordingDone(const std::string& name, const PageRecording::Outcome& outcome);
  void queueViewerEvent(const nlohmann::json& event);
  void sendStatsLater();
  void pageGone(const std::string& why);
  void helperOutput(std::span<const std::uint8_t> bytes);
  void helperEnded(const std::string& status);
  void queue(OutgoingFrame frame);
  void queueEvent(const StreamEvent& event);
  void queueEvent(Bytes payload);
  void writeNext();
  void closePage();
  // Ends a page that has stopped reading: closed with `code`, or cut off.
  void endStalledPage(const std::string& why);
  template <class Handler>
  auto guarded(Handler handler);
  // Ends this page, and its helper, after an exception out of its handling.
  void endAfterError(const std::string& what);
  void finishIfDone();
  std::string label() const;
  // Logs `line` within `budget`, saying first how many `what` were held back.
  void logLimited(LogBudget& budget, const std::string& line, bool warning, const char* what);

  const int id_;
  WebSocket ws_;
  const HelperCommand helperCommand_;
  TimingLog* timingLog_;
  RecordingFolder& recordings_;
  std::function<void()> finished_;
  std::unique_ptr<PageRecording> recording_;
  std::shared_ptr<HelperChild> helper_;
  FrameReader reader_;
  PageOutbox outbox_;
  std::optional<OutgoingFrame> writing_;
  std::string message_; // the page's message being read, up to the line limit
  std::size_t messageSize_ = 0;
  std::size_t relayed_ = 0;
  std::uint64_t writesBegun_ = 0;
  net::steady_timer lingerTimer_;
  net::steady_timer writeTimer_;
  net::steady_timer statsTimer_;
  std::size_t droppedSaid_ = 0; // the drop count the page was last told
  LogBudget helperLines_{helperLinesPerInterval, logInterval};
  LogBudget warnings_{warningsPerInterval, logInterval};
  bool pageOpen_ = false;
  bool closing_ = false;
  bool stopped_ = false; // the viewer is ending: no helper is started any more
  bool helperDone_ = false;
  bool helperSaidWhy_ = false;
  bool finishedReported_ = false;
};

} // namespace vemra::viewer
