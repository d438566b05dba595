/*
 * Turns calls from several threads into requests over one socket and matches the answers to them
 * by id. request registers an entry in pending_, sends the frame and sleeps on answered_; the
 * reader thread decodes what arrives, fills the entry in and wakes the sleepers, or hands device
 * notices to the callbacks. mutex_ guards the shared state and is never held while sending or in a
 * callback, while sendMutex_ keeps frames whole. Whatever ends the connection goes through
 * failPending, which records the first reason and fails all waiting requests.
 */
#include "virtual-sim/device_client.hpp"

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>
#include <utility>

namespace vemra::virtual_sim {

namespace {

// Adds up the delays at every depth: a composite of a 0.5 s delay and a nested composite with a 1
// s delay gives 1.5.
double totalDelaySeconds(const HidEvent& event) {
  double total = event.kind == HidEvent::Kind::delay ? event.seconds : 0;
  for (const auto& child : event.events) total += totalDelaySeconds(child);
  return total;
}

void closeAll(std::deque<int>& fds) {
  for (int fd : fds) ::close(fd);
  fds.clear();
}

} // namespace

std::unique_ptr<DeviceClient> DeviceClient::connect(const DeviceRecord& device) {
  if (device.state() != DeviceState::booted)
    throw DeviceError("The device " + device.udid + " is not booted (state: " + stateName(device.state()) + ").");
  // The device may end between the state check and this call; the connect then fails and errno
  // tells why.
  const int socket = connectUnixSocket(device.socketPath());
  if (socket < 0)
    throw DeviceError("Could not connect to the device " + device.udid + ": " + std::strerror(errno) + ".");
  // A wedged device must not block a sender for ever.
  timeval limit{deviceAnswerLimit.count(), 0};
  ::setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof(limit));
  // Receiving gets no limit, since the reader has to wait through idle times; request limits the
  // wait for an answer itself.
  return std::unique_ptr<DeviceClient>(new DeviceClient(socket));
}

DeviceClient::DeviceClient(int socket) : socket_(socket) {
  reader_ = std::thread([this] { readLoop(); });
}

// The order matters: close makes the reader's blocking read return, the join waits for it, and
// only then is the descriptor closed, so its number cannot be reused under a running read. After
// the join the queue needs no lock. A callback must not destroy the client, as the reader thread
// cannot join itself.
DeviceClient::~DeviceClient() {
  close();
  reader_.join();
  ::close(socket_);
  closeAll(receivedFds_);
  for (auto& [id, pending] : pending_) {
    if (pending.fd >= 0) ::close(pending.fd);
  }
}

void DeviceClient::checkFramebuffer() { request({{"op", "framebuffer"}}); }

std::shared_ptr<SharedSurface> DeviceClient::attach(FramebufferCallbacks callbacks) {
  {
    // Set before the request, so that a notice sent right after the device attached us finds its
    // callback.
    std::lock_guard lock(mutex_);
    callbacks_ = std::move(callbacks);
  }
  int fd = -1;
  try {
    request({{"op", "attach"}}, &fd);
  } catch (...) {
    std::lock_guard lock(mutex_);
    callbacks_ = {};
    throw;
  }
  if (fd < 0) return nullptr;
  try {
    auto surface = SharedSurface::map(fd);
    ::close(fd);
    return surface;
  } catch (...) {
    ::close(fd);
    throw;
  }
}

void DeviceClient::detach() {
  {
    // This stops new calls only; one already running works on a copy that handleMessage took.
    std::lock_guard lock(mutex_);
    callbacks_ = {};
  }
  // Notices sent before the answer are handled before it, so once it has
  // come no callback is running or will run.
  request({{"op", "detach"}});
}

void DeviceClient::replaceSurface() { request({{"op", "replace-surface"}}); }

HidTransport DeviceClient::connectHid() {
  const auto reply = request({{"op", "hid-connect"}});
  // Any answer but "indigo", a missing one included, counts as dtuhid.
  return reply.value("transport", "") == "indigo" ? HidTransport::indigo : HidTransport::dtuhid;
}

void DeviceClient::sendHid(const HidEvent& event) {
  // The cast cuts off fractions of a millisecond, so one is added. Delays of 1.5 s give 1,501 ms,
  // and the whole wait is 31.501 s.
  const auto extra = std::chrono::milliseconds(static_cast<long long>(totalDelaySeconds(event) * 1000) + 1);
  request({{"op", "hid"}, {"event", event.toJson()}}, nullptr, extra);
}

std::uint32_t DeviceClient::interfaceOrientation() {
  const auto reply = request({{"op", "orientation"}});
  const auto it = reply.find("orientation");
  // Negative numbers, strings and a missing field all end here.
  if (it == reply.end() || !it->is_number_unsigned()) throw DeviceError("The device sent no orientation.");
  return it->get<std::uint32_t>();
}

void DeviceClient::setPasteboard(const std::string& text) {
  // The limit counts bytes, not characters, and is checked before anything is sent.
  if (text.size() > maxPasteboardBytes) throw DeviceError("The text is too large for the pasteboard (1 MiB at most).");
  request({{"op", "set-pasteboard"}, {"text", text}});
}

std::string DeviceClient::pasteboard() { return request({{"op", "pasteboard"}}).value("text", ""); }

std::string DeviceClient::textFieldContent() { return request({{"op", "text"}}).value("text", ""); }

nlohmann::json DeviceClient::clients() {
  auto reply = request({{"op", "clients"}});
  // Removes the fields that belong to the exchange, so that only the counts are left.
  reply.erase("id");
  reply.erase("ok");
  return reply;
}

void DeviceClient::reloadKnobs() { request({{"op", "reload-knobs"}}); }

void DeviceClient::requestShutdown() { request({{"op", "shutdown"}}); }

void DeviceClient::close() {
  {
    std::lock_guard lock(mutex_);
    callbacks_ = {}; // our own ending is no news of the device
  }
  // Comes before the shutdown, so that later requests report this reason and not the end of file
  // the reader is about to see. The descriptor itself stays open until the destructor.
  failPending("The connection is closed.");
  ::shutdown(socket_, SHUT_RDWR);
}

nlohmann::json DeviceClient::request(nlohmann::json message, int* receivedFd, std::chrono::milliseconds extra) {
  std::int64_t id;
  {
    std::lock_guard lock(mutex_);
    if (!closedReason_.empty()) throw DeviceError(closedReason_);
    id = nextId_++;
    // Registered before sending, because the answer may arrive before send returns.
    pending_[id];
  }
  message["id"] = id;
  try {
    send(encodeMessage(message));
  } catch (...) {
    std::lock_guard lock(mutex_);
    pending_.erase(id);
    throw;
  }
  std::unique_lock lock(mutex_);
  // The wait ends with a last look at the entry, so an answer that just made it counts. Only the
  // reader sets done: a request made from a callback would block the thread it waits for.
  const bool done = answered_.wait_for(lock, deviceAnswerLimit + extra, [&] { return pending_[id].done; });
  Pending answer = std::move(pending_[id]);
  // From here on a late answer finds no entry, and handleMessage drops it and closes its
  // descriptor.
  pending_.erase(id);
  lock.unlock();
  if (!done) {
    throw DeviceError("The device did not answer within " + std::to_string(deviceAnswerLimit.count()) + " s.");
  }
  // An error here means the connection ended; a refusal by the device comes as a reply without a
  // true "ok".
  if (!answer.error.empty()) throw DeviceError(answer.error);
  if (!answer.reply.value("ok", false)) {
    if (answer.fd >= 0) ::close(answer.fd);
    const auto error = answer.reply.find("error");
    throw DeviceError(error != answer.reply.end() && error->is_string() ? error->get<std::string>()
                                                                        : "The device refused the request.");
  }
  // A descriptor passes to the caller who asked for one; otherwise it is closed here.
  if (receivedFd != nullptr)
    *receivedFd = answer.fd;
  else if (answer.fd >= 0)
    ::close(answer.fd);
  return answer.reply;
}

// A send that failed (timed out, most often) may have left part of its frame
// on the socket, and the device would read the next request as the rest of
// it: the connection ends instead, and every request after fails at once.
void DeviceClient::send(const Bytes& frame) {
  std::lock_guard sending(sendMutex_);
  try {
    sendAllBlocking(socket_, frame);
  } catch (const DeviceError& error) {
    failPending(error.what());
    ::shutdown(socket_, SHUT_RDWR);
    throw;
  }
}

void DeviceClient::readLoop() {
  MessageReader reader;
  for (;;) {
    const long n = receiveInto(socket_, reader, receivedFds_);
    if (n <= 0) {
      end(n == 0 ? "The device closed the connection."
                 : std::string("Could not read from the device: ") + std::strerror(errno) + ".");
      return;
    }
    // One read may bring several messages or part of one, so all whole ones are handled before
    // reading again.
    for (auto result = reader.next(); result.status != MessageReader::Status::incomplete; result = reader.next()) {
      if (result.status != MessageReader::Status::message) {
        ::shutdown(socket_, SHUT_RDWR);
        end("The device sent a malformed message.");
        return;
      }
      handleMessage(std::move(result.message));
    }
  }
}

void DeviceClient::handleMessage(nlohmann::json message) {
  // Descriptors arrive in a queue apart from the JSON. Messages marked this way take one each, in
  // order, so a wrong mark would shift every later pairing.
  const bool carriesFd = message.value("event", "") == "surface" || message.value("surface", false) == true;
  int fd = -1;
  if (carriesFd && !receivedFds_.empty()) {
    fd = receivedFds_.front();
    receivedFds_.pop_front();
  }
  if (message.contains("event")) {
    FramebufferCallbacks callbacks;
    {
      std::lock_guard lock(mutex_);
      // Copied so that the callback runs without the lock, and other threads can make requests or
      // detach meanwhile.
      callbacks = callbacks_;
    }
    if (message["event"] == "damage") {
      if (callbacks.onDamage) callbacks.onDamage(message.value("seed", std::uint32_t{0}));
    } else if (message["event"] == "surface" && fd >= 0) {
      try {
        auto surface = SharedSurface::map(fd);
        if (callbacks.onSurface) callbacks.onSurface(std::move(surface));
      } catch (const DeviceError&) {
        // A surface that cannot be mapped is not a surface; the old one stays.
      }
    }
    if (fd >= 0) ::close(fd);
    return;
  }
  std::lock_guard lock(mutex_);
  const auto id = message.find("id");
  const auto pending =
      id != message.end() && id->is_number_integer() ? pending_.find(id->get<std::int64_t>()) : pending_.end();
  if (pending == pending_.end()) {
    if (fd >= 0) ::close(fd);
    return;
  }
  pending->second.done = true;
  pending->second.reply = std::move(message);
  pending->second.fd = fd;
  // All requests share one condition variable, so all are woken and each checks its own entry.
  answered_.notify_all();
}

void DeviceClient::end(const std::string& error) {
  failPending(error);
  std::function<void()> onGone;
  {
    std::lock_guard lock(mutex_);
    // Taken out under the lock so that it runs at most once, and after the requests have failed.
    onGone = std::exchange(callbacks_.onGone, nullptr);
  }
  if (onGone) onGone();
}

void DeviceClient::failPending(const std::string& error) {
  std::lock_guard lock(mutex_);
  // An empty closedReason_ means the connection is open, so `error` must never be empty.
  if (closedReason_.empty()) closedReason_ = error; // the first reason, not the end it led to
  for (auto& [id, pending] : pending_) {
    // An entry already answered keeps its reply, and its request still succeeds.
    if (!pending.done) {
      pending.done = true;
      pending.error = error;
    }
  }
  answered_.notify_all();
}

} // namespace vemra::virtual_sim
