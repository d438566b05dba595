/*
 * Runs a single-threaded epoll loop in which client requests, signals, an optional frame timer and
 * timed HID playback take turns. A request is cut from the client's reader, dispatched by its op
 * and answered through the client's outbox, which flush() writes as far as the socket allows.
 * Requests change the UI model, and drawing waits until the end of the round, when the changes
 * become one picture and one damage notice per attached client. A failing client is merely marked
 * dead along the way; removal is the round's last step, so references and descriptor numbers stay
 * valid until then.
 */
#include "virtual-sim/device_server.hpp"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/timerfd.h>
#include <unistd.h>

namespace vemra::virtual_sim {

namespace {

constexpr int maxClients = 256;
// A client that reads nothing while notices pile up is let go.
constexpr std::size_t maxOutboxBytes = 16u << 20;
constexpr long frameNanoseconds = 16'666'667; // 60 Hz
// While a reader holds the picture to draw into, drawing is tried again this
// often; after the longest hold the device moves on to a new surface.
constexpr auto retryAfterHold = std::chrono::milliseconds(2);
constexpr auto longestHold = std::chrono::seconds(1);

// Reads errno, so call it directly after the failing system call, before anything else can
// overwrite the value.
std::string systemError(const std::string& what) { return what + ": " + std::strerror(errno) + "."; }

double steadySeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Unfolds nested composites depth first, keeping play order: A, composite(delay, B), C becomes A,
// delay, B, C. An empty composite adds nothing.
void flatten(const HidEvent& event, std::deque<HidEvent>& out) {
  if (event.kind != HidEvent::Kind::composite) {
    out.push_back(event);
    return;
  }
  for (const auto& child : event.events) flatten(child, out);
}

// Registers level-triggered, so whatever a handler leaves unread is reported again in the next
// round. The descriptor is stored as the event's data because run() tells its sources apart by it.
void addToEpoll(int epoll, int fd, std::uint32_t events) {
  epoll_event event{};
  event.events = events;
  event.data.fd = fd;
  if (::epoll_ctl(epoll, EPOLL_CTL_ADD, fd, &event) != 0)
    throw DeviceError(systemError("Could not watch a descriptor"));
}

} // namespace

// The record is moved into record_ first and the UI and journal are built from record_, not from
// the emptied parameter. This depends on record_ being declared before them in the class.
DeviceServer::DeviceServer(DeviceRecord record, bool animate)
    : record_(std::move(record)), animate_(animate),
      ui_(record_.pixelWidth, record_.pixelHeight, record_.scale, animate), journal_(record_.journalPath()) {
  epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
  if (epoll_ < 0) throw DeviceError(systemError("Could not create the event loop"));

  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&stopSignals, signal);
  // Non-blocking, so that run() can read until no signal is left without getting stuck.
  signals_ = ::signalfd(-1, &stopSignals, SFD_CLOEXEC | SFD_NONBLOCK);
  if (signals_ < 0) throw DeviceError(systemError("Could not watch signals"));
  addToEpoll(epoll_, signals_, EPOLLIN);

  dtuhidd_.set(record_.knobs.dtuhiddChild);

  // A socket left by a device that was killed would make bind fail; no live
  // device owns it, since the caller holds the device's lock.
  ::unlink(record_.socketPath().c_str());
  // From here clients can connect, but they wait in the listen queue until run() accepts them, by
  // which time the surface below exists.
  listener_ = listenUnixSocket(record_.socketPath());
  if (listener_ < 0) throw DeviceError(systemError("Could not open the control socket"));
  addToEpoll(epoll_, listener_, EPOLLIN);

  surface_ = SharedSurface::create(record_.pixelWidth, record_.pixelHeight, 1, 1);
  // Draws before anyone can attach, so the first surface handed out already holds a picture.
  showWhole(*surface_);

  if (animate_) {
    frameLog_ = ::open(record_.frameLogPath().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
    if (frameLog_ < 0) throw DeviceError(systemError("Could not open the frame log"));
    frameTimer_ = ::timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
    if (frameTimer_ < 0) throw DeviceError(systemError("Could not create the frame timer"));
    // The first value is the repeat interval, the second the first expiry; a first expiry of zero
    // would leave the timer disarmed.
    const itimerspec every{{0, frameNanoseconds}, {0, frameNanoseconds}};
    ::timerfd_settime(frameTimer_, 0, &every, nullptr);
    addToEpoll(epoll_, frameTimer_, EPOLLIN);
  }
}

DeviceServer::~DeviceServer() {
  for (auto& [fd, client] : clients_) ::close(fd);
  clients_.clear();
  if (listener_ >= 0) {
    ::close(listener_);
    ::unlink(record_.socketPath().c_str());
  }
  for (int fd : {frameTimer_, frameLog_, signals_, epoll_}) {
    if (fd >= 0) ::close(fd);
  }
}

// Each round handles ready descriptors, then clients whose delay has ended, then drawing, then
// removal. Drawing after all the input lets several events of one round share a picture. Clients
// must not be erased earlier: the loops hold references into clients_, and a closed descriptor
// number could be reused while the batch still names it.
void DeviceServer::run() {
  epoll_event events[32];
  while (!stopping_) {
    const int count = ::epoll_wait(epoll_, events, 32, timeoutMilliseconds());
    // After EINTR the count is -1, so the loop over events does nothing and the timed work below
    // still runs.
    if (count < 0 && errno != EINTR) throw DeviceError(systemError("The event loop failed"));
    for (int i = 0; i < count; ++i) {
      const int fd = events[i].data.fd;
      if (fd == listener_) {
        accept();
      } else if (fd == signals_) {
        // Stopping takes effect at the loop condition, so the current round is still finished,
        // drawing included.
        signalfd_siginfo info;
        while (::read(signals_, &info, sizeof(info)) == sizeof(info)) stopping_ = true;
      } else if (fd == frameTimer_) {
        // The read returns how many periods have passed, but the UI moves on by one frame whatever
        // the number: a late loop drops frames instead of catching up.
        std::uint64_t expirations = 0;
        if (::read(frameTimer_, &expirations, sizeof(expirations)) == sizeof(expirations)) ui_.advanceFrame();
      } else if (const auto it = clients_.find(fd); it != clients_.end()) {
        Client& client = *it->second;
        // Writing may mark the client dead; readFrom() checks for that before touching the socket.
        if (events[i].events & EPOLLOUT) flush(client);
        if (events[i].events & (EPOLLIN | EPOLLHUP | EPOLLERR)) readFrom(client);
      }
    }
    const auto now = Clock::now();
    for (auto& [fd, client] : clients_) {
      if (!client->dead && client->wakeAt && *client->wakeAt <= now) {
        // Cleared before playing, since play() may set the next delay here, and handleMessages()
        // takes no request while a time is set.
        client->wakeAt.reset();
        play(*client);
        // Requests that arrived before or with the event may already sit in the reader. Epoll
        // would not report them again, so they are taken up here.
        handleMessages(*client);
      }
    }
    showChanges();
    removeDeadClients();
  }
  // Answers already queued (the shutdown request's) get a last chance.
  for (auto& [fd, client] : clients_) flush(*client);
}

// How long epoll_wait may sleep: until the nearest client delay or drawing retry, or -1, without
// limit, when neither is due.
int DeviceServer::timeoutMilliseconds() const {
  std::optional<Clock::time_point> earliest;
  if (heldBackSince_) earliest = Clock::now() + retryAfterHold;
  for (const auto& [fd, client] : clients_) {
    if (client->wakeAt && (!earliest || *client->wakeAt < *earliest)) earliest = client->wakeAt;
  }
  if (!earliest) return -1;
  // Rounded up: with 0.3 ms left, rounding down would give 0 and spin the loop until the time
  // came. A time already past is raised to 0 below, as a negative timeout would block.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(*earliest - Clock::now()).count();
  return static_cast<int>(std::max<long long>(0, left));
}

void DeviceServer::accept() {
  for (;;) {
    const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    // The usual end: the listener is non-blocking and its queue is empty.
    if (fd < 0) return;
    if (clients_.size() >= maxClients) {
      ::close(fd);
      // Accepted and closed rather than left queued, where the level-triggered listener would wake
      // the loop again and again.
      continue;
    }
    auto client = std::make_unique<Client>();
    client->fd = fd;
    // Mirrors what epoll has been told. updateInterest() compares against it and would skip a
    // needed change if the two differed.
    client->interest = EPOLLIN;
    addToEpoll(epoll_, fd, EPOLLIN);
    clients_[fd] = std::move(client);
  }
}

void DeviceServer::readFrom(Client& client) {
  if (client.dead) return;
  std::deque<int> fds;
  // One read per event is enough, since remaining bytes are reported again.
  const long n = receiveInto(client.fd, client.reader, fds);
  for (int fd : fds) ::close(fd); // clients have no business sending descriptors
  if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
    // Gone, perhaps in the middle of a message: forget it and its event.
    client.dead = true;
    return;
  }
  handleMessages(client);
}

void DeviceServer::handleMessages(Client& client) {
  // Takes one request at a time: once a HID event is left waiting on a delay, later requests stay
  // in the reader until run() has finished the event and calls again. The dead check matters
  // within the loop too, as sending an answer can mark the client dead.
  while (!client.dead && !client.closing && client.script.empty() && !client.wakeAt) {
    auto result = client.reader.next();
    if (result.status == MessageReader::Status::incomplete) break;
    if (result.status == MessageReader::Status::badLength) {
      // The id is null because no request could be read from the frame.
      fail(client, nullptr, result.error);
      client.closing = true;
      // fail() has already tried to write, but before closing was set. This second flush marks the
      // client dead if the outbox is empty; otherwise EPOLLOUT finishes the job later.
      flush(client);
      break;
    }
    if (result.status == MessageReader::Status::malformed) {
      fail(client, nullptr, result.error);
      // The frame's length was good, so the next frame's start is known and reading can go on.
      continue;
    }
    handleRequest(client, result.message);
  }
  updateInterest(client);
}

void DeviceServer::handleRequest(Client& client, const nlohmann::json& request) {
  static const std::map<std::string, RequestHandler, std::less<>> handlers{
      {"attach", &DeviceServer::serveAttach},           {"detach", &DeviceServer::serveDetach},
      {"framebuffer", &DeviceServer::serveFramebuffer}, {"replace-surface", &DeviceServer::serveReplaceSurface},
      {"hid-connect", &DeviceServer::serveHidConnect},  {"hid", &DeviceServer::serveHid},
      {"orientation", &DeviceServer::serveOrientation}, {"set-pasteboard", &DeviceServer::serveSetPasteboard},
      {"pasteboard", &DeviceServer::servePasteboard},   {"text", &DeviceServer::serveText},
      {"clients", &DeviceServer::serveClients},         {"reload-knobs", &DeviceServer::serveReloadKnobs},
      {"shutdown", &DeviceServer::serveShutdown},
  };
  // Echoed back as it came, without a type check; a request without an id is answered with null.
  const nlohmann::json id = request.contains("id") ? request["id"] : nlohmann::json();
  const auto op = request.find("op");
  if (op == request.end() || !op->is_string()) return fail(client, id, "A request needs an \"op\".");
  const auto handler = handlers.find(op->get_ref<const std::string&>());
  if (handler == handlers.end()) return fail(client, id, "Unknown op \"" + op->get<std::string>() + "\".");
  (this->*handler->second)(client, id, request);
}

void DeviceServer::serveAttach(Client& client, const nlohmann::json& id, const nlohmann::json&) {
  if (record_.knobs.framebufferError) return fail(client, id, "The device's framebuffer is unavailable.");
  client.attached = true;
  // Without a surface the client still counts as attached but gets no damage notices;
  // reloadKnobs() sends it the surface once the knob is cleared.
  client.hasSurface = !record_.knobs.noSurface;
  if (client.hasSurface)
    send(client, {{"id", id}, {"ok", true}, {"surface", true}}, surface_);
  else
    reply(client, id, {{"surface", false}});
}

void DeviceServer::serveDetach(Client& client, const nlohmann::json& id, const nlohmann::json&) {
  // hasSurface may stay set: the code that sends notices checks attached as well, and a new attach
  // sets it afresh.
  client.attached = false;
  // So a test can see that a client let go of the screen before it went away.
  std::fprintf(stderr, "launchd_sim: a framebuffer consumer detached.\n");
  reply(client, id);
}

void DeviceServer::serveFramebuffer(Client& client, const nlohmann::json& id, const nlohmann::json&) {
  if (record_.knobs.framebufferError) return fail(client, id, "The device's framebuffer is unavailable.");
  reply(client, id);
}

void DeviceServer::serveReplaceSurface(Client& client, const nlohmann::json& id, const nlohmann::json&) {
  // An attached requester gets its surface notice before the reply, as the notice is queued first.
  replaceSurface();
  reply(client, id);
}

void DeviceServer::serveHidConnect(Client& client, const nlohmann::json& id, const nlohmann::json&) {
  if (record_.knobs.hidConnectFails) return fail(client, id, "The device refused the HID connection.");
  // Stays set for the life of the connection; no op clears it.
  client.hid = true;
  reply(client, id, {{"transport", transportName(record_.knobs.transport)}});
}

void DeviceServer::serveHid(Client& client, const nlohmann::json& id, const nlohmann::json& request) {
  if (!client.hid) return fail(client, id, "The HID channel is not connected.");
  const auto json = request.find("event");
  std::string error;
  const auto event = HidEvent::fromJson(json != request.end() ? *json : nlohmann::json(), error);
  if (!event) return fail(client, id, "Bad HID event: " + error);
  // Checked after parsing, so a malformed event is reported as such even with this knob on.
  if (record_.knobs.hidSendFails) return fail(client, id, "The device could not deliver the HID event.");
  // The script is empty at this point, because handleMessages() passes on no request while an
  // event is playing.
  flatten(*event, client.script);
  client.scriptId = id;
  // Drops the previous event's number. The parts of a composite share one new number in the
  // journal; a single event has none.
  client.scriptComposite.reset();
  if (event->kind == HidEvent::Kind::composite) client.scriptComposite = ++composites_;
  if (record_.knobs.hidSendDelayMs > 0) {
    // A slow device: the event is played, and answered, only after the delay.
    client.wakeAt = Clock::now() + std::chrono::milliseconds(record_.knobs.hidSendDelayMs);
    return;
  }
  play(client);
}

void DeviceServer::serveOrientation(Client& client, const nlohmann::json& id, const nlohmann::json&) {
  if (record_.knobs.orientationUnreadable) return fail(client, id, "The device cannot tell its interface orientation.");
  reply(client, id, {{"orientation", shownOrientation_}});
}

void DeviceServer::serveSetPasteboard(Client& client, const nlohmann::json& id, const nlohmann::json& request) {
  const auto text = request.find("text");
  if (text == request.end() || !text->is_string()) return fail(client, id, "set-pasteboard needs a \"text\".");
  // Counts UTF-8 bytes, not characters: 524,288 two-byte letters just fit.
  if (text->get_ref<const std::string&>().size() > maxPasteboardBytes)
    return fail(client, id, "The text is too large for the pasteboard (1 MiB at most).");
  ui_.setPasteboard(text->get<std::string>());
  reply(client, id);
}

void DeviceServer::servePasteboard(Client& client, const nlohmann::json& id, const nlohmann::json&) {
  reply(client, id, {{"text", ui_.pasteboard()}});
}

void DeviceServer::serveText(Client& client, const nlohmann::json& id, const nlohmann::json&) {
  reply(client, id, {{"text", ui_.text()}});
}

// How many of the connections are attached, and how many have HID open.
void DeviceServer::serveClients(Client& client, const nlohmann::json& id, const nlohmann::json&) {
  int consumers = 0, hidConnections = 0;
  for (const auto& [fd, other] : clients_) {
    // Clients that died earlier in this round are still in the map.
    if (other->dead) continue;
    consumers += other->attached ? 1 : 0;
    hidConnections += other->hid ? 1 : 0;
  }
  reply(client, id, {{"consumers", consumers}, {"hidConnections", hidConnections}});
}

void DeviceServer::serveReloadKnobs(Client& client, const nlohmann::json& id, const nlohmann::json&) {
  try {
    // Throws before any knob is changed, so after a failure the old ones remain in force.
    reloadKnobs();
    reply(client, id);
  } catch (const DeviceError& error) {
    fail(client, id, error.what());
  }
}

void DeviceServer::serveShutdown(Client& client, const nlohmann::json& id, const nlohmann::json&) {
  reply(client, id);
  stopping_ = true;
}

// Plays the client's event up to its next delay, or to its end and answers.
void DeviceServer::play(Client& client) {
  // Resumable: for A, delay 0.5, B the first call plays A, sets wakeAt and returns; run() calls
  // again half a second later, and that call plays B and answers. After a trailing delay the
  // script is already empty, and the resumed call goes straight to the answer.
  while (!client.script.empty()) {
    HidEvent event = std::move(client.script.front());
    client.script.pop_front();
    journal_.record(event, client.scriptComposite);
    if (event.kind == HidEvent::Kind::delay) {
      // A delay of zero or less is journaled but does not pause. Others count from the moment they
      // are reached, so lateness in one pushes back the rest.
      if (event.seconds > 0) {
        client.wakeAt =
            Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(event.seconds));
        return;
      }
      continue;
    }
    ui_.apply(event, steadySeconds());
  }
  reply(client, client.scriptId);
}

void DeviceServer::reloadKnobs() {
  const auto fresh = DeviceSet(record_.folder.parent_path()).find(record_.udid);
  if (!fresh) throw DeviceError("The device's record cannot be read.");
  // Compared before the knobs are overwritten. Only the change from no surface to surface needs
  // action here; turning noSurface on takes nothing from clients that already have one.
  const bool surfaceCameBack = record_.knobs.noSurface && !fresh->knobs.noSurface;
  // Just the knobs are taken over; the UI and surface were built for the size in the old record.
  record_.knobs = fresh->knobs;
  dtuhidd_.set(record_.knobs.dtuhiddChild);
  if (!surfaceCameBack) return;
  for (auto& [fd, client] : clients_) {
    if (client->attached && !client->hasSurface) sendSurface(*client);
  }
}

void DeviceServer::replaceSurface() {
  auto fresh =
      SharedSurface::create(record_.pixelWidth, record_.pixelHeight, surface_->generation() + 1, surface_->seed() + 1);
  // Drawn in full before it replaces the old surface, so clients are never sent an empty one.
  showWhole(*fresh);
  // The old surface lives on while a queued message still refers to it.
  surface_ = std::move(fresh);
  heldBackSince_.reset();
  for (auto& [fd, client] : clients_) {
    if (client->attached && client->hasSurface) sendSurface(*client);
  }
}

void DeviceServer::sendSurface(Client& client) {
  client.hasSurface = true;
  send(client, {{"event", "surface"}, {"generation", surface_->generation()}}, surface_);
}

// A new surface has no readers yet.
void DeviceServer::showWhole(SharedSurface& surface) {
  const auto drawn = ui_.draw(surface.beginPicture(), surface.bytesPerRow(), true);
  surface.show(drawn.value_or(PixelRect{}));
  surface.catchUp(); // the first touch then costs what a later one does
  shownOrientation_ = ui_.interfaceOrientation();
}

void DeviceServer::showChanges() {
  if (!ui_.needsDrawing()) return;
  std::uint8_t* picture = surface_->beginPicture();
  // Null means a reader holds the picture that would be drawn into.
  if (!picture) return holdBack();
  heldBackSince_.reset();
  const auto drawn = ui_.draw(picture, surface_->bytesPerRow(), false);
  // Nothing was drawn, so the front picture and seed stay as they are and no notice goes out.
  if (!drawn) return;
  surface_->show(*drawn);
  shownOrientation_ = ui_.interfaceOrientation();
  if (frameLog_ >= 0) {
    // One line per picture shown, frame counter then time of change: frame 120 shown at 2 s on the
    // clock gives "120 2000000000".
    const std::string line =
        std::to_string(ui_.frameCounter()) + " " + std::to_string(surface_->changedAtNanoseconds()) + "\n";
    if (::write(frameLog_, line.data(), line.size()) < 0) {
      // A full disk costs frame-log lines, not frames.
    }
  }
  // Built after show(), so that it carries the new picture's seed.
  const nlohmann::json damage{{"event", "damage"}, {"seed", surface_->seed()}};
  for (auto& [fd, client] : clients_) {
    if (client->attached && client->hasSurface && !client->dead) send(*client, damage);
  }
}

// A reader holds the picture to draw into: the change waits, and is tried
// again shortly. A reader that holds it for too long, stopped or gone
// without letting go, would keep the screen still for good: the device moves
// on to a new surface and leaves the old one to that reader.
void DeviceServer::holdBack() {
  // The first refusal just notes the time, which also makes timeoutMilliseconds() wake the loop
  // about every 2 ms. The first retry a full second or more later replaces the surface, and that
  // draws the waiting change too.
  const auto now = Clock::now();
  if (!heldBackSince_)
    heldBackSince_ = now;
  else if (now - *heldBackSince_ >= longestHold)
    replaceSurface();
}

void DeviceServer::reply(Client& client, const nlohmann::json& id, nlohmann::json results) {
  results["id"] = id;
  results["ok"] = true;
  send(client, results);
}

void DeviceServer::fail(Client& client, const nlohmann::json& id, const std::string& error) {
  send(client, {{"id", id}, {"ok", false}, {"error", error}});
}

void DeviceServer::send(Client& client, const nlohmann::json& message, std::shared_ptr<SharedSurface> surface) {
  if (client.dead) return;
  // Sharing ownership keeps the surface's descriptor open until the message is written, even if
  // the device has moved on by then.
  Outgoing outgoing{encodeMessage(message), 0, std::move(surface)};
  client.outboxBytes += outgoing.bytes.size();
  client.outbox.push_back(std::move(outgoing));
  // The limit counts whole messages until their last byte is sent. A damage notice with a
  // five-digit seed takes 35 bytes, so some 479,000 of them fit.
  if (client.outboxBytes > maxOutboxBytes) {
    client.dead = true;
    return;
  }
  // Tries at once; the outbox grows only while the socket cannot take more.
  flush(client);
}

void DeviceServer::flush(Client& client) {
  while (!client.dead && !client.outbox.empty()) {
    Outgoing& out = client.outbox.front();
    // The descriptor goes with the first byte alone. If 40 of 100 bytes are written, the next call
    // sends the other 60 without it; if none are, sent is still 0 and it is passed again.
    const int fd = out.sent == 0 && out.surface ? out.surface->fd() : -1;
    // MSG_NOSIGNAL turns a vanished peer into an EPIPE error here instead of a SIGPIPE that would
    // end the process.
    const long n = sendOnce(client.fd, std::span(out.bytes).subspan(out.sent), fd, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) client.dead = true;
      break;
    }
    out.sent += static_cast<std::size_t>(n);
    if (out.sent == out.bytes.size()) {
      client.outboxBytes -= out.bytes.size();
      client.outbox.pop_front();
    }
  }
  if (client.closing && client.outbox.empty()) client.dead = true;
  updateInterest(client);
}

void DeviceServer::updateInterest(Client& client) {
  // Both parts are needed: during a trailing delay the script is empty while wakeAt is set.
  if (client.dead) return;
  // While an event plays, its connection's next requests wait unread.
  const bool playing = !client.script.empty() || client.wakeAt.has_value();
  // Even with no interest epoll reports EPOLLHUP and EPOLLERR, so a client that goes away during
  // playback is still noticed.
  std::uint32_t wanted = (playing || client.closing ? 0u : std::uint32_t{EPOLLIN}) |
                         (client.outbox.empty() ? 0u : std::uint32_t{EPOLLOUT});
  if (wanted == client.interest) return;
  epoll_event event{};
  event.events = wanted;
  event.data.fd = client.fd;
  ::epoll_ctl(epoll_, EPOLL_CTL_MOD, client.fd, &event);
  client.interest = wanted;
}

void DeviceServer::removeDeadClients() {
  for (auto it = clients_.begin(); it != clients_.end();) {
    if (it->second->dead) {
      ::close(it->first); // also takes it out of the epoll set
      // erase() returns the next entry, as the current iterator is no longer valid.
      it = clients_.erase(it);
    } else {
      ++it;
    }
  }
}

} // namespace vemra::virtual_sim
