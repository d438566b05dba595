/*
 * Three things drive a session: the page's messages, the helper's output and end, and timers. They
 * share state without a lock, so their handlers must not run at the same time. helperOutput() cuts
 * the helper's bytes into frames, gives them to a running recording and queues them in the outbox;
 * writeNext() sends one message at a time until the outbox is empty, so code that queues has to
 * call it afterwards. The session is over when pageOpen_ is false and helperDone_ is true,
 * whichever comes first, and finishIfDone() reports that once.
 */
#include "viewer/page_session.hpp"

#include "core/framing.hpp"
#include "core/input_command.hpp"
#include "viewer/json_field.hpp"
#include "viewer/log.hpp"
#include "viewer/page_input.hpp"
#include "viewer/timing_log.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <system_error>

namespace vemra::viewer {
namespace {

constexpr std::string_view keyFrameRequest = R"({"type":"keyframe"})";

// The action of a page's {"type":"record","action":...} message (empty when
// it is no string), or absent for any other message.
std::optional<std::string> recordAction(std::string_view message) {
  // With exceptions turned off, malformed JSON gives a discarded value instead of a throw, so a
  // bad message does not end the page through guarded().
  const auto command = nlohmann::json::parse(message, nullptr, false);
  if (JsonField::text(command, "type") != "record") return std::nullopt;
  return JsonField::text(command, "action");
}

// The count is clamped because taking more bytes from a span than it holds is undefined; a payload
// of 5 bytes is read as 5, one of 5000 as 8.
std::uint64_t videoTimestamp(const Bytes& payload) {
  return Framing::readBigEndian(std::span(payload).first(std::min<std::size_t>(8, payload.size())));
}

} // namespace

// `handler`, for an operation of this page's: an exception out of it ends
// this page, never the viewer (nor the other pages on its thread).
template <class Handler>
auto PageSession::guarded(Handler handler) {
  // The wrapper holds the session weakly, so it does not prolong its life; whether an operation
  // does is decided by what the handler itself captures.
  return [weak = weak_from_this(), handler = std::move(handler)](auto&&... arguments) mutable {
    try {
      handler(std::forward<decltype(arguments)>(arguments)...);
    } catch (const std::exception& error) {
      if (const auto self = weak.lock()) self->endAfterError(error.what());
    }
  };
}

// Only members are set up here. Asynchronous work waits for start(), because shared_from_this()
// and weak_from_this() need a shared_ptr that already owns the session.
PageSession::PageSession(int id, PageStream stream, const HelperCommand& helper, TimingLog* timingLog,
                         RecordingFolder& recordings, std::function<void()> finished)
    : id_(id), ws_(std::move(stream)), helperCommand_(helper), timingLog_(timingLog), recordings_(recordings),
      finished_(std::move(finished)), lingerTimer_(ws_.get_executor()), writeTimer_(ws_.get_executor()),
      statsTimer_(ws_.get_executor()) {}

std::string PageSession::label() const { return "page " + std::to_string(id_) + ": "; }

void PageSession::start(const http::request<http::empty_body>& request) {
  // The WebSocket stream has a timeout of its own, set below; the TCP stream's timer must be off
  // so that the two do not interfere.
  beast::get_lowest_layer(ws_).expires_never();
  // The handshake and the closing bow are bounded; a quiet page is fine as
  // long as it answers pings.
  ws_.set_option(websocket::stream_base::timeout{std::chrono::seconds(5), idleTimeout, true});
  ws_.read_message_max(0); // whole messages are never held: a long one is counted and refused
  ws_.binary(true);
  // A frame goes out in one piece: cut into 4 KiB fragments, each a write
  // of its own behind whatever else the thread has to do, it would leave
  // later and be logged as sent later still.
  ws_.auto_fragment(false);
  std::vector<std::string> arguments;
  std::string refusal;
  // A bad target is not answered here: the reason can reach the page only as an event, so it is
  // kept until the handshake has opened the WebSocket.
  try {
    arguments = helperCommand_.argumentsFor(standard(request.target()));
  } catch (const std::invalid_argument& error) {
    refusal = error.what();
  }
  auto accepted = [self = shared_from_this(), arguments = std::move(arguments),
                   refusal = std::move(refusal)](beast::error_code error) {
    if (error) {
      Log::warn(self->label() + "the WebSocket handshake failed: " + error.message());
      // No helper was started and pageOpen_ was not set, so this flag is all that finishIfDone()
      // still needs.
      self->helperDone_ = true;
      self->finishIfDone();
      return;
    }
    self->pageOpen_ = true;
    // Reading begins before the checks below, since the pending read is what notices the page
    // closing, even when no helper runs for it.
    self->readFromPage();
    // A stop() during the handshake found no helper to stop and left only this flag, so it is
    // checked before one is started.
    if (self->stopped_) {
      self->endWithoutHelper("The viewer is stopping.");
      return;
    }
    if (!refusal.empty()) {
      Log::warn(self->label() + refusal);
      self->endWithoutHelper(refusal);
      return;
    }
    self->startHelper(arguments);
  };
  ws_.async_accept(request, guarded(std::move(accepted)));
}

void PageSession::startHelper(const std::vector<std::string>& arguments) {
  HelperChild::Events events;
  // The session owns the helper; strong captures in the helper's handlers could keep the two alive
  // through each other.
  const std::weak_ptr<PageSession> weak = weak_from_this();
  events.output = guarded([weak](std::span<const std::uint8_t> bytes) {
    if (const auto self = weak.lock()) self->helperOutput(bytes);
  });
  events.errorLine = guarded([weak](const std::string& line) {
    if (const auto self = weak.lock()) self->logLimited(self->helperLines_, line, false, "helper lines");
  });
  events.ended = guarded([weak](const std::string& status) {
    if (const auto self = weak.lock()) self->helperEnded(status);
  });
  try {
    helper_ = HelperChild::start(ws_.get_executor(), helperCommand_.path, arguments, std::move(events));
    Log::info(label() + "connected; started the helper (process " + std::to_string(helper_->pid()) + ")");
    sendStatsLater();
  } catch (const std::system_error& error) {
    Log::error(label() + error.what());
    endWithoutHelper(std::string("The viewer could not start the helper: ") + error.what() + ".");
  }
}

void PageSession::readFromPage() {
  // Up to the line limit the message is kept; beyond it, only counted.
  if (message_.size() < InputCommand::maxLineLength) message_.resize(InputCommand::maxLineLength);
  // After 100 bytes of a message, the next piece lands at offset 100. Once messageSize_ reaches
  // the buffer's size, room is 0 and the rest goes to `discard`, whose content is not read, so
  // sessions on one thread can share it.
  const std::size_t kept = std::min(messageSize_, message_.size());
  const std::size_t room = message_.size() - kept;
  static thread_local char discard[16384];
  const auto buffer = room > 0 ? net::buffer(message_.data() + kept, room) : net::buffer(discard);
  auto read = [self = shared_from_this()](beast::error_code error, std::size_t count) {
    if (error) {
      if (self->closing_)
        self->pageGone("the page was closed after the stream's end");
      else if (error == websocket::error::closed)
        self->pageGone("the page closed");
      else
        self->pageGone("the page went away: " + error.message());
      return;
    }
    // Discarded bytes count too, so messageFromPage() learns the true length of a message that was
    // cut.
    self->messageSize_ += count;
    if (self->ws_.is_message_done()) {
      self->messageFromPage(self->messageSize_, self->ws_.got_text());
      // The message has been handled by now, so the next one may overwrite the buffer from its
      // start.
      self->messageSize_ = 0;
    }
    self->readFromPage();
  };
  ws_.async_read_some(buffer, guarded(std::move(read)));
}

void PageSession::messageFromPage(std::size_t size, bool text) {
  // The view covers only the stored part, while `size` may be larger; the later comparison of the
  // two keeps a cut message from being parsed as a record command.
  const std::string_view message(message_.data(), std::min(size, message_.size()));
  if (auto refusal = PageInput::refusal(message, size, text)) {
    // Not a line for the helper: the viewer's own record command, or refused.
    // Asked only here, so that input is read once.
    if (auto action = text && size <= message_.size() ? recordAction(message) : std::nullopt) {
      record(*action);
      return;
    }
    refuse(*refusal);
    return;
  }
  if (!helper_ || !helper_->writeLine(std::string(message))) {
    refuse("Refused a message from the page: the helper is not taking input.");
  }
}

// A "stop" with no recording under way matches neither the second branch nor the third and is
// ignored. An action that was no string arrives empty and is refused.
void PageSession::record(const std::string& action) {
  if (action == "start") {
    startRecording();
  } else if (action == "stop" && recording_) {
    recording_->stop(); // recordingDone() follows once the file is written
  } else if (action != "stop") {
    refuse("Refused a record message: its action must be \"start\" or \"stop\".");
  }
}

void PageSession::startRecording() {
  // recording_ stays set after a stop until recordingDone() clears it, so a start sent while the
  // file is still being finished is refused as well.
  if (recording_) {
    refuse("Refused to start a recording: one is under way.");
    return;
  }
  if (!helper_ || helperDone_) {
    refuse("Refused to start a recording: the stream has ended.");
    return;
  }
  try {
    const std::string name = recordings_.newName(id_);
    // The callback is posted to the page's own executor, so it can change the session as the other
    // handlers do. It holds the session weakly, because the session owns the recording.
    recording_ =
        std::make_unique<PageRecording>(recordings_.path(name), recordings_.limitBytes(), ws_.get_executor(),
                                        guarded([weak = weak_from_this(), name](const PageRecording::Outcome& outcome) {
                                          if (const auto self = weak.lock()) self->recordingDone(name, outcome);
                                        }));
    Log::info(label() + "recording into " + recordings_.path(name).string());
  } catch (const std::exception& error) {
    Log::error(label() + "cannot record: " + error.what());
    // As a recording's end, so that the page offers its Record button again.
    queueViewerEvent({{"type", "recording"},
                      {"state", "stopped"},
                      {"message", std::string("The viewer cannot record: ") + error.what() + "."}});
    writeNext();
    return;
  }
  queueViewerEvent({{"type", "recording"}, {"state", "started"}});
  // A recording starts on a key frame: one now, rather than at the next.
  helper_->writeLine(std::string(keyFrameRequest));
  writeNext();
}

void PageSession::recordingDone(const std::string& name, const PageRecording::Outcome& outcome) {
  // This joins the writer thread, which posted this call as its last step, so the wait is short.
  // From here on a new recording may start.
  recording_.reset();
  nlohmann::json event{{"type", "recording"}, {"state", "stopped"}};
  if (outcome.kept) {
    recordings_.offer(name);
    event["name"] = name;
    event["url"] = "/recordings/" + name;
  }
  if (outcome.notice) {
    Log::warn(label() + *outcome.notice);
    event["message"] = *outcome.notice;
  }
  Log::info(label() + (outcome.kept ? "recorded " + recordings_.path(name).string() : "recorded nothing"));
  queueViewerEvent(event);
  writeNext();
}

void PageSession::queueViewerEvent(const nlohmann::json& event) {
  // An error's text may name a path that is no UTF-8.
  const std::string text = event.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  // This only queues; the callers follow it with writeNext().
  queueEvent(Bytes(text.begin(), text.end()));
}

void PageSession::sendStatsLater() {
  statsTimer_.expires_after(statsInterval);
  statsTimer_.async_wait(guarded([weak = weak_from_this()](beast::error_code error) {
    const auto self = weak.lock();
    // The timer is set again only at the end of this handler, so returning here ends the reports
    // for good.
    if (error || !self || !self->pageOpen_ || self->closing_ || self->helperDone_) return;
    // The total is sent, not the difference: with 3 last told, a count of 3 sends nothing and a
    // count of 5 sends 5.
    if (const std::size_t dropped = self->outbox_.droppedFrames(); dropped != self->droppedSaid_) {
      self->droppedSaid_ = dropped;
      self->queueViewerEvent({{"type", "stats"}, {"viewerDropped", dropped}});
      self->writeNext();
    }
    self->sendStatsLater();
  }));
}

void PageSession::refuse(const std::string& refusal) {
  // The log is rationed, but the notice below is queued for the page whatever the budget says.
  logLimited(warnings_, refusal, true, "warnings");
  queueEvent(StreamEvent::notice(refusal));
  writeNext();
}

// The page's stream ends with `reason` and no helper ever runs for it.
void PageSession::endWithoutHelper(const std::string& reason) {
  queueEvent(StreamEvent::ended(reason));
  // With this set, writeNext() closes the page as soon as the outbox is empty, so the reason has
  // to be queued first.
  helperDone_ = true;
  writeNext();
}

void PageSession::pageGone(const std::string& why) {
  // A failed read and a failed write can both report the same loss; the first one counts and the
  // second returns here.
  if (!pageOpen_) return;
  pageOpen_ = false;
  Log::info(label() + why);
  // The session usually outlasts this call: helperDone_ is set when the stopped helper's end
  // arrives in helperEnded(), which then finishes it.
  if (helper_) helper_->stop();
  if (recording_) recording_->stop();
  finishIfDone();
}

// The page and a recording are not touched here. The helper's end leads to helperEnded(), which
// stops the recording and lets the page be told and closed.
void PageSession::stop() {
  stopped_ = true;
  if (helper_) helper_->stop();
}

void PageSession::helperOutput(std::span<const std::uint8_t> bytes) {
  // One time serves all frames completed by this read, in the recording and in the timing log
  // alike.
  const auto readAt = std::chrono::steady_clock::now();
  reader_.append(bytes);
  while (auto frame = reader_.next()) {
    // The recording gets its copy first, since the next line moves the payload away. It also comes
    // before the outbox, so video dropped for a slow page is still recorded.
    if (recording_) recording_->add(*frame, readAt);
    OutgoingFrame outgoing = OutgoingFrame::make(frame->type, std::move(frame->payload), readAt);
    // Remembered so that helperEnded() does not add a second reason for the end.
    if (outgoing.ended) helperSaidWhy_ = true;
    queue(std::move(outgoing));
  }
  // Past a frame too long to take nothing more can be read: the stream ends.
  if (const auto& refusal = reader_.refusal(); refusal && !helperSaidWhy_) {
    Log::error(label() + "the helper's stream: " + *refusal);
    queueEvent(StreamEvent::ended("The viewer cannot read the helper's stream: " + *refusal + "."));
    helperSaidWhy_ = true;
    helper_->stop();
  }
  writeNext();
}

void PageSession::helperEnded(const std::string& status) {
  Log::info(label() + "the helper " + status);
  if (recording_) recording_->stop();
  // Queued before writeNext() below, which would find an empty outbox with helperDone_ set and
  // close the page without a reason.
  if (!helperSaidWhy_) queueEvent(StreamEvent::ended("The helper " + status + " without saying why."));
  helperDone_ = true;
  lingerTimer_.expires_after(linger);
  lingerTimer_.async_wait(guarded([weak = weak_from_this()](beast::error_code error) {
    const auto self = weak.lock();
    if (error || !self || !self->pageOpen_) return;
    Log::warn(self->label() + "the page did not take the stream's end in time; cutting it off");
    // Closing the socket makes the pending read fail, and pageGone() then finishes the session.
    beast::get_lowest_layer(self->ws_).close();
  }));
  writeNext();
  // Needed when the page went first: pageGone() could not finish while the helper was still
  // running.
  finishIfDone();
}

void PageSession::queue(OutgoingFrame frame) {
  if (!pageOpen_) return;
  // Comparing the count before and after logs the warning only at the first loss: going from 0 to
  // 1 logs it, from 1 to 2 does not.
  const std::size_t noticesDropped = outbox_.droppedNotices();
  const bool wantKeyFrame = outbox_.add(std::move(frame));
  if (noticesDropped == 0 && outbox_.droppedNotices() > 0) {
    Log::warn(label() + "the page does not take its messages; notices for it are dropped while too many wait");
  }
  // Checked before the key frame request, as a page being closed needs no more video and its
  // helper is stopped.
  if (outbox_.overflowing()) {
    endStalledPage("more than " + std::to_string(PageOutbox::keptLimit) +
                   " bytes of configs and events wait for the page");
    return;
  }
  if (!wantKeyFrame) return;
  logLimited(warnings_, "the page fell behind; its video is dropped until the next key frame", true, "warnings");
  // Video the page can use again begins with a key frame, so one is requested rather than waited
  // for.
  if (helper_) helper_->writeLine(std::string(keyFrameRequest));
}

void PageSession::queueEvent(const StreamEvent& event) { queueEvent(event.json()); }

void PageSession::queueEvent(Bytes payload) {
  queue(OutgoingFrame::make(rawValue(StreamMessageType::event), std::move(payload), std::chrono::steady_clock::now()));
}

void PageSession::writeNext() {
  // A WebSocket stream allows one write at a time; writing_ marks it, and its completion calls
  // writeNext() again for whatever was queued meanwhile.
  if (writing_ || !pageOpen_ || closing_) return;
  if (outbox_.empty()) {
    // The page is closed only once the outbox is empty, so the reason for the end goes out before
    // the close.
    if (helperDone_) closePage();
    return;
  }
  // The buffers below only point into this frame, so writing_ must hold it unchanged until the
  // write completes.
  writing_ = outbox_.take();
  const std::array<net::const_buffer, 2> buffers{net::buffer(writing_->header), net::buffer(writing_->payload)};
  // Cancelling cannot recall a timer handler that is already due. If the one for write 7 runs
  // after write 8 has begun, the numbers differ and it leaves the page alone.
  const std::uint64_t write = ++writesBegun_;
  writeTimer_.expires_after(writeDeadline);
  writeTimer_.async_wait(guarded([weak = weak_from_this(), write](beast::error_code error) {
    const auto self = weak.lock();
    if (error || !self || !self->pageOpen_ || !self->writing_ || self->writesBegun_ != write) return;
    self->logLimited(self->warnings_,
                     "the page took no message for " + std::to_string(writeDeadline.count()) + " s; cutting it off",
                     true, "warnings");
    if (self->helper_) self->helper_->stop();
    // The write under way then fails, and its handler reports the page gone.
    beast::get_lowest_layer(self->ws_).close();
  }));
  auto written = [self = shared_from_this()](beast::error_code error, std::size_t) {
    self->writeTimer_.cancel();
    if (!error && self->timingLog_ && self->writing_->video) {
      self->timingLog_->record(self->id_, videoTimestamp(self->writing_->payload), self->writing_->readAt,
                               std::chrono::steady_clock::now());
    }
    // Cleared after the timing log has read from it, and before writeNext(), which does nothing
    // while it is set.
    self->writing_.reset();
    if (error) {
      self->pageGone("the page went away: " + error.message());
      return;
    }
    ++self->relayed_;
    self->writeNext();
  };
  ws_.async_write(buffers, guarded(std::move(written)));
}

void PageSession::closePage() {
  // Keeps writeNext() from beginning another write, and tells the read's handler that this end was
  // expected.
  closing_ = true;
  ws_.async_close(websocket::close_code::normal, [self = shared_from_this()](beast::error_code) {
    // The read under way ends with the close; it reports the page gone.
  });
}

void PageSession::endStalledPage(const std::string& why) {
  // The helper may still deliver frames after the close has begun, and queue() can come here again
  // with them.
  if (closing_) return;
  Log::warn(label() + why + "; closing it (1008) and stopping its helper");
  outbox_.clear();
  closing_ = true;
  if (helper_) helper_->stop();
  // The close waits for a write under way; the write deadline bounds both.
  ws_.async_close(websocket::close_code::policy_error, [self = shared_from_this()](beast::error_code) {});
  // With a write under way its deadline timer is already running. Otherwise writeTimer_ is free,
  // and is set here to cut off a page that does not answer the close.
  if (!writing_) {
    writeTimer_.expires_after(writeDeadline);
    writeTimer_.async_wait(guarded([weak = weak_from_this()](beast::error_code error) {
      const auto self = weak.lock();
      if (!error && self && self->pageOpen_) beast::get_lowest_layer(self->ws_).close();
    }));
  }
}

// The handler that threw may have left its chain broken, such as a read not begun again, so both
// halves of the session are marked ended here instead of waiting for later events.
void PageSession::endAfterError(const std::string& what) {
  Log::error(label() + "ended after an error of the viewer's: " + what);
  // Cleared before the socket is closed, so that the operations this aborts find nothing left to
  // do in pageGone().
  pageOpen_ = false;
  helperDone_ = true; // not waited for: a stopped helper ends, and is reaped, by itself
  if (helper_) helper_->stop();
  if (recording_) recording_->stop();
  beast::get_lowest_layer(ws_).close();
  finishIfDone();
}

// Reached from both the page's end and the helper's; whichever comes second gets past this test,
// and finishedReported_ keeps finished_ to one call.
void PageSession::finishIfDone() {
  if (finishedReported_ || pageOpen_ || !helperDone_) return;
  finishedReported_ = true;
  lingerTimer_.cancel();
  writeTimer_.cancel();
  statsTimer_.cancel();
  Log::info(label() + "closed (" + std::to_string(relayed_) + " frames relayed, " +
            std::to_string(outbox_.droppedFrames()) + " dropped while the page fell behind)");
  // Lines held back since the last one logged have no later line to announce them, so the counts
  // are taken here.
  if (const std::size_t count = helperLines_.takeHeldBack()) {
    Log::info(label() + std::to_string(count) + " more lines of its helper were not logged");
  }
  if (const std::size_t count = warnings_.takeHeldBack()) {
    Log::info(label() + std::to_string(count) + " more warnings about it were not logged");
  }
  if (finished_) finished_();
}

void PageSession::logLimited(LogBudget& budget, const std::string& line, bool warning, const char* what) {
  std::size_t heldBack = 0;
  const bool write = budget.take(LogBudget::Clock::now(), heldBack);
  // Comes before the test of `write`, and before the line itself, so the log shows the gap where
  // it happened.
  if (heldBack > 0) Log::info(label() + std::to_string(heldBack) + " more " + what + " were not logged");
  if (!write) return;
  if (warning) {
    Log::warn(label() + line);
  } else {
    Log::info(label() + line);
  }
}

} // namespace vemra::viewer
