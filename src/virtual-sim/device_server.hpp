#pragma once

#include "virtual-sim/device_protocol.hpp"
#include "virtual-sim/device_set.hpp"
#include "virtual-sim/dtuhidd_child.hpp"
#include "virtual-sim/hid_journal.hpp"
#include "virtual-sim/screen_ui.hpp"
#include "virtual-sim/shared_surface.hpp"

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>

namespace vemra::virtual_sim {

// The device's one thread: serves the control socket (device_protocol.hpp),
// plays HID events into the screen UI, draws only when something changed and
// tells attached clients. Waits block (epoll); nothing polls, except for a
// change that waits while a reader holds the picture it is to be drawn into.
class DeviceServer {
public:
  // Binds the socket (replacing a stale one: the caller holds the device's
  // lock), makes the first surface and opens the journal. SIGTERM, SIGINT
  // and SIGHUP must already be blocked; they end run().
  DeviceServer(DeviceRecord record, bool animate);
  // Closes every connection and removes the socket.
  ~DeviceServer();
  DeviceServer(const DeviceServer&) = delete;
  DeviceServer& operator=(const DeviceServer&) = delete;

  // Serves until a shutdown request or a signal.
  void run();

private:
  using Clock = std::chrono::steady_clock;

  struct Outgoing {
    Bytes bytes;
    std::size_t sent = 0;
    std::shared_ptr<SharedSurface> surface; // its descriptor rides with the first byte
  };
  struct Client {
    int fd = -1;
    MessageReader reader;
    std::deque<Outgoing> outbox;
    std::size_t outboxBytes = 0;
    std::uint32_t interest = 0;
    bool attached = false;
    bool hasSurface = false;
    bool hid = false;
    bool closing = false; // close once the outbox is written
    bool dead = false;
    // The HID event being played: what is left of it and when to go on.
    std::deque<HidEvent> script;
    nlohmann::json scriptId;
    std::optional<std::uint64_t> scriptComposite;
    std::optional<Clock::time_point> wakeAt;
  };

  void accept();
  void readFrom(Client& client);
  void handleMessages(Client& client);
  void handleRequest(Client& client, const nlohmann::json& request);
  // The handlers of the requests, one per "op"; each answers its request.
  using RequestHandler = void (DeviceServer::*)(Client& client, const nlohmann::json& id,
                                                const nlohmann::json& request);
  void serveAttach(Client& client, const nlohmann::json& id, const nlohmann::json& request);
  void serveDetach(Client& client, const nlohmann::json& id, const nlohmann::json& request);
  void serveFramebuffer(Client& client, const nlohmann::json& id, const nlohmann::json& request);
  void serveReplaceSurface(Client& client, const nlohmann::json& id, const nlohmann::json& request);
  void serveHidConnect(Client& client, const nlohmann::json& id, const nlohmann::json& request);
  void serveHid(Client& client, const nlohmann::json& id, const nlohmann::json& request);
  void serveOrientation(Client& client, const nlohmann::json& id, const nlohmann::json& request);
  void serveSetPasteboard(Client& client, const nlohmann::json& id, const nlohmann::json& request);
  void servePasteboard(Client& client, const nlohmann::json& id, const nlohmann::json& request);
  void serveText(Client& client, const nlohmann::json& id, const nlohmann::json& request);
  void serveClients(Client& client, const nlohmann::json& id, const nlohmann::json& request);
  void serveReloadKnobs(Client& client, const nlohmann::json& id, const nlohmann::json& request);
  void serveShutdown(Client& client, const nlohmann::json& id, const nlohmann::json& request);
  void play(Client& client);
  void reloadKnobs();
  void replaceSurface();
  void showWhole(SharedSurface& surface);
  void showChanges();
  void holdBack();
  void reply(Client& client, const nlohmann::json& id, nlohmann::json results = nlohmann::json::object());
  void fail(Client& client, const nlohmann::json& id, const std::string& error);
  void send(Client& client, const nlohmann::json& message, std::shared_ptr<SharedSurface> surface = nullptr);
  void flush(Client& client);
  void updateInterest(Client& client);
  void sendSurface(Client& client);
  int timeoutMilliseconds() const;
  void removeDeadClients();

  DeviceRecord record_;
  bool animate_;
  ScreenUi ui_;
  HidJournal journal_;
  DtuhiddChild dtuhidd_;
  std::shared_ptr<SharedSurface> surface_;
  // The interface orientation of the picture on show, which a client asking
  // for the orientation sees too.
  std::uint32_t shownOrientation_ = 1;
  // Since when a reader has held the picture to draw into, if one does.
  std::optional<Clock::time_point> heldBackSince_;
  int epoll_ = -1;
  int listener_ = -1;
  int signals_ = -1;
  int frameTimer_ = -1;
  int frameLog_ = -1;
  std::map<int, std::unique_ptr<Client>> clients_;
  std::uint64_t composites_ = 0;
  bool stopping_ = false;
};

} // namespace vemra::virtual_sim
