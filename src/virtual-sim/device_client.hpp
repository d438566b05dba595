#pragma once

#include "virtual-sim/device_protocol.hpp"
#include "virtual-sim/device_set.hpp"
#include "virtual-sim/hid_event.hpp"
#include "virtual-sim/shared_surface.hpp"

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace vemra::virtual_sim {

// The time limit for one answer from the device (a composite HID event may
// take longer: the limit then grows by its delays).
inline constexpr std::chrono::seconds deviceAnswerLimit{30};

// One connection to a booted device's control socket (device_protocol.hpp).
//
// Every request blocks the calling thread until the device answers and
// throws DeviceError with the device's text when it fails, when the device
// is gone, or when no answer came within the time limit. Requests may come
// from several threads; each waits for its own answer.
//
// The connection has one reader thread of its own. Framebuffer callbacks run
// on it, one at a time, in the order the device sent them; they must return
// quickly and must not make requests on this connection (forward them to a
// queue instead). When the device goes away the pending and later requests
// fail, and an attached connection's onGone is the last callback.
class DeviceClient {
public:
  struct FramebufferCallbacks {
    // A new surface replaced the old one (already mapped; never null).
    std::function<void(std::shared_ptr<SharedSurface>)> onSurface;
    // The current surface's contents changed; `seed` is its new seed.
    std::function<void(std::uint32_t seed)> onDamage;
    // The connection ended without this side closing it: the device is gone.
    std::function<void()> onGone;
  };

  // Connects to the device's socket. Throws DeviceError when the device is
  // not running or does not accept the connection.
  static std::unique_ptr<DeviceClient> connect(const DeviceRecord& device);
  ~DeviceClient();
  DeviceClient(const DeviceClient&) = delete;
  DeviceClient& operator=(const DeviceClient&) = delete;

  // The main screen's framebuffer: fails with the framebuffer-error knob.
  void checkFramebuffer();
  // Attaches this connection as a framebuffer consumer: returns the current
  // surface (null when the device has none yet) and from then on calls the
  // callbacks. One attachment per connection; attaching again replaces the
  // callbacks.
  std::shared_ptr<SharedSurface> attach(FramebufferCallbacks callbacks);
  // Stops the callbacks: none runs after this returns.
  void detach();
  // Asks the device for a new surface (attached clients get onSurface).
  void replaceSurface();

  // Opens the HID channel of this connection; returns its transport.
  HidTransport connectHid();
  // Plays one event (a composite with its delays in full) and returns once
  // the device acknowledged it.
  void sendHid(const HidEvent& event);

  // The raw interface orientation 1..4 (see hid_event.hpp); throws
  // DeviceError when the device cannot tell (orientation-unreadable knob).
  std::uint32_t interfaceOrientation();
  void setPasteboard(const std::string& text);
  std::string pasteboard();
  std::string textFieldContent();
  // How many framebuffer consumers and open HID channels the device has now,
  // over all its connections: {"consumers":n,"hidConnections":n}.
  nlohmann::json clients();
  // Makes the device re-read its record's knobs (after DeviceSet::save).
  void reloadKnobs();
  // Asks the device to shut down; it is gone shortly after the answer.
  void requestShutdown();

  // Ends the connection from this side: requests in flight (a HID event
  // still playing its delays) fail at once, and every later one too. No
  // callback runs for it.
  void close();

private:
  explicit DeviceClient(int socket);
  nlohmann::json request(nlohmann::json message, int* receivedFd = nullptr, std::chrono::milliseconds extra = {});
  void send(const Bytes& frame);
  void readLoop();
  void handleMessage(nlohmann::json message);
  void failPending(const std::string& error);
  // The end of the reader: every request fails with `error`, and an attached
  // connection is told that the device is gone.
  void end(const std::string& error);

  struct Pending {
    bool done = false;
    nlohmann::json reply;
    int fd = -1;
    std::string error;
  };

  int socket_;
  std::mutex sendMutex_;
  std::mutex mutex_; // guards everything below
  std::condition_variable answered_;
  std::map<std::int64_t, Pending> pending_;
  std::int64_t nextId_ = 1;
  std::string closedReason_;
  FramebufferCallbacks callbacks_;
  std::deque<int> receivedFds_; // reader thread only
  std::thread reader_;
};

} // namespace vemra::virtual_sim
