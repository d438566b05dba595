#pragma once

#include "core/device_orientation.hpp"
#include "core/input_command.hpp"
#include "helper/input_queue.hpp"
#include "helper/notice_sink.hpp"
#include "helper/pasteboard_tool.hpp"
#include "helper/point_mapper.hpp"
#include "helper/simulator_access.hpp"
#include "helper/simulator_boot.hpp"
#include "platform/hid_connection.hpp"
#include "platform/simulator.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>

namespace vemra {

// The stream's way into the simulator's touch and keyboard input. The input
// thread submits every parsed command; one worker of the driver's own
// connects to the simulator's HID channel (waiting, on a freshly started
// simulator, until its input service is up) and then plays the commands
// strictly in order, each to its end. The input thread never waits for the
// simulator: commands go into a queue that, when full, drops the newest.
// Touches are mapped through the picture's orientation as it is when they
// are played; a rotation turns the device and tells whoever owns the
// picture's orientation.
//
// A connection that cannot be made is said once (a log line and a notice)
// and from then on commands are dropped without a word; video goes on.
class InputDriver {
public:
  // Called on the worker once the device has been turned, with the
  // orientation the picture is to take.
  using OnTurned = std::function<void(DeviceOrientation)>;

  // The worker starts connecting at once.
  InputDriver(platform::SimulatorRef simulator, PointMapper mapper, NoticeSink notices,
              DeviceOrientation initialDeviceOrientation, OnTurned onTurned,
              platform::SimulatorLibrary& library = SimulatorAccess::frameworks().library());
  // Stops, then waits for the command in progress.
  ~InputDriver();
  InputDriver(const InputDriver&) = delete;
  InputDriver& operator=(const InputDriver&) = delete;

  // From the input thread; never waits for the simulator.
  void submit(InputCommand command);
  // Ends the driver without waiting for it: nothing more is queued or
  // started, a readiness wait or a paste in flight ends at once (the wait
  // without a word: it is no failure), the HID connection is closed, and no
  // notice is sent from now on (so the session's `ended` stays the last
  // message). Callable from any thread.
  void stop();

private:
  void work(std::stop_token stop);
  // The connection to play commands on; null when there is none.
  std::shared_ptr<platform::HidConnection> connect(std::stop_token stop);
  bool needsReadinessWait(platform::HidTransport transport, const std::optional<SimulatorBoot>& boot) const;
  // False when stop() cut the wait short.
  bool waitForDTUHIDReadiness(const std::optional<SimulatorBoot>& boot, std::stop_token stop) const;
  void reportUnavailable(const std::string& description);

  void perform(const InputCommand& command, platform::HidConnection& hid, std::stop_token stop);
  void touch(const InputCommand::Touch& touch, platform::HidConnection& hid);
  void press(Button button, platform::HidConnection& hid);
  void rotate(RotateDirection direction, platform::HidConnection& hid);
  void type(const std::string& text, platform::HidConnection& hid);
  void paste(const std::string& text, platform::HidConnection& hid);
  void notice(const std::string& message);

  const platform::SimulatorRef simulator_;
  const std::string udid_;
  const PointMapper mapper_;
  const NoticeSink notices_;
  const OnTurned onTurned_;
  platform::ProcessTable& processes_;
  PasteboardTool pasteboard_;
  InputQueue queue_;

  std::mutex lock_;                              // guards hid_ and stopped_
  std::shared_ptr<platform::HidConnection> hid_; // set by the worker once connected
  bool stopped_ = false;

  // The worker's alone.
  bool twoFingersDown_ = false;
  bool volumeNoticeSent_ = false;
  DeviceOrientation deviceOrientation_;

  // Last, so that it is joined before the fields it uses go.
  std::jthread worker_;
};

} // namespace vemra
