#include "helper/input_driver.hpp"

#include "core/double_text.hpp"
#include "core/echoed_value.hpp"
#include "core/key_codes.hpp"
#include "core/keymap.hpp"
#include "helper/helper_error.hpp"
#include "helper/log.hpp"
#include "platform/library_error.hpp"
#include "platform/thread_name.hpp"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <utility>

namespace vemra {
namespace {

using platform::HidDirection;
using platform::HidEvent;

constexpr const char* workerLabel = "vemra.sim-helper.input";
// A freshly started simulator's Device Hub takes this long to take input.
constexpr double readinessSeconds = 10.0;
// Seconds between the two home presses that press() sends for the app switcher.
constexpr double doubleHomeGapSeconds = 0.15;

// Merges several lambdas into one callable for std::visit. Without a catch-all among them, a
// command kind that has no lambda fails to compile instead of being ignored.
template <class... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

// The command as the failure line names it: its kind, then its values.
std::string commandText(const InputCommand& command) {
  return std::visit(
      Overloaded{
          [](const InputCommand::Touch& t) {
            std::string values = std::string(rawValue(t.phase)) + ", " + doubleText(t.x) + ", " + doubleText(t.y);
            if (t.second) values += ", " + doubleText(t.second->x) + ", " + doubleText(t.second->y);
            return "touch(" + values + ")";
          },
          [](const InputCommand::Text& t) { return "text(\"" + echoedValue(t.text) + "\")"; },
          [](const InputCommand::KeyPress& k) { return "key(" + std::string(rawValue(k.key)) + ")"; },
          [](const InputCommand::ButtonPress& b) { return "button(" + std::string(rawValue(b.button)) + ")"; },
          [](const InputCommand::Rotate& r) { return "rotate(" + std::string(rawValue(r.direction)) + ")"; },
          [](const InputCommand::KeyFrame&) { return std::string("keyframe"); },
      },
      command.value);
}

HidEvent keyboard(HidDirection direction, std::uint32_t usage) { return {HidEvent::Keyboard{direction, usage}}; }

// One composite for a run of strokes, Shift held around each shifted one.
HidEvent typing(const Keymap::Keys& keys) {
  std::vector<HidEvent> events;
  // Four is the most a stroke can need: Shift down, key down, key up, Shift up. One plain and one
  // shifted stroke reserve 8 and use 6.
  events.reserve(keys.strokes.size() * 4);
  for (const KeyStroke& stroke : keys.strokes) {
    if (stroke.shift) events.push_back(keyboard(HidDirection::down, KeyCodes::leftShift));
    events.push_back(keyboard(HidDirection::down, stroke.code));
    events.push_back(keyboard(HidDirection::up, stroke.code));
    // Shift is released after each shifted stroke, so a plain stroke that follows is not shifted
    // too.
    if (stroke.shift) events.push_back(keyboard(HidDirection::up, KeyCodes::leftShift));
  }
  return {HidEvent::Composite{std::move(events)}};
}

HidEvent commandV() {
  // Command goes down before V and comes up after it, so that V arrives as a shortcut and not as a
  // letter.
  return {HidEvent::Composite{{keyboard(HidDirection::down, KeyCodes::leftCommand),
                               keyboard(HidDirection::down, KeyCodes::v), keyboard(HidDirection::up, KeyCodes::v),
                               keyboard(HidDirection::up, KeyCodes::leftCommand)}}};
}

// The device orientation that shows the interface in `orientation`: a device
// turned to its left shows the interface in landscape right, and so on.
platform::HidDeviceOrientation deviceOrientationShowing(DeviceOrientation orientation) {
  using platform::HidDeviceOrientation;
  switch (orientation) {
  case DeviceOrientation::portrait: return HidDeviceOrientation::portrait;
  case DeviceOrientation::landscapeLeft: return HidDeviceOrientation::landscapeRight;
  case DeviceOrientation::landscapeRight: return HidDeviceOrientation::landscapeLeft;
  case DeviceOrientation::portraitUpsideDown: return HidDeviceOrientation::portraitUpsideDown;
  }
  // Reached only by a value outside the four enumerators, since each of those returns above.
  return HidDeviceOrientation::portrait;
}

// Seconds since the epoch, to compare with a process start time. The steady clock used for the
// connection time has no such fixed origin and would not do here.
double wallClockSeconds() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

} // namespace

InputDriver::InputDriver(platform::SimulatorRef simulator, PointMapper mapper, NoticeSink notices,
                         DeviceOrientation initialDeviceOrientation, OnTurned onTurned,
                         platform::SimulatorLibrary& library)
    : simulator_(std::move(simulator)), udid_(simulator_->udid()), mapper_(std::move(mapper)),
      notices_(std::move(notices)), onTurned_(std::move(onTurned)), processes_(library.processTable()),
      pasteboard_(library.pasteboardCommand(udid_)), deviceOrientation_(initialDeviceOrientation),
      worker_([this](std::stop_token stop) { work(stop); }) {}

// The join follows in the destructor of worker_; stop() runs first so that the worker is not left
// waiting on the queue, a paste or the readiness wait.
InputDriver::~InputDriver() { stop(); }

void InputDriver::submit(InputCommand command) {
  if (queue_.offer(std::move(command)) == InputQueue::Offer::dropped) {
    Log::warn("Input queue full; dropped an input event.");
  }
}

void InputDriver::stop() {
  std::shared_ptr<platform::HidConnection> hid;
  {
    const std::lock_guard guard(lock_);
    // The exchange lets only the first call go on. A second one returns at once, possibly before
    // the first has finished.
    if (std::exchange(stopped_, true)) return;
    // Copied under the lock and disconnected after it is released, so the worker is not held up on
    // lock_ meanwhile. Null means that connect() has not stored a connection, and it will then
    // close its own.
    hid = hid_;
  }
  queue_.finish();
  worker_.request_stop();
  pasteboard_.stop();
  if (hid) hid->disconnect();
}

void InputDriver::work(std::stop_token stop) {
  platform::nameCurrentThread(workerLabel);
  const auto hid = connect(stop);
  // Commands submitted while connect() runs wait in the queue. The loop goes on even without a
  // connection, so the queue is still emptied.
  while (const auto command = queue_.take(stop)) {
    if (hid) perform(*command, *hid, stop); // without a connection, commands go quietly
  }
}

std::shared_ptr<platform::HidConnection> InputDriver::connect(std::stop_token stop) {
  const auto start = std::chrono::steady_clock::now();
  std::shared_ptr<platform::HidConnection> hid;
  try {
    hid = simulator_->connectHID();
  } catch (const platform::LibraryError& error) {
    reportUnavailable(echoedValue(error.what()));
    return nullptr;
  }
  bool stopped = false;
  {
    // Either stop() finds the connection to close, or it came first and it is closed here.
    const std::lock_guard guard(lock_);
    stopped = stopped_;
    if (!stopped) hid_ = hid;
  }
  if (stopped) {
    hid->disconnect();
    return nullptr;
  }

  const platform::HidTransport transport = hid->transport();
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  Log::info(std::string("HID connected over ") + platform::transportName(transport) + " in " +
            std::to_string(elapsed.count()) + " ms.");
  const auto boot = SimulatorBoot::current(processes_, udid_);
  // Only stop() cuts the wait short: the stream is ending, nothing failed.
  if (needsReadinessWait(transport, boot) && !waitForDTUHIDReadiness(boot, stop)) return nullptr;
  return hid;
}

// Device Hub input runs on every dtuhid transport, and on an indigo one
// whose simulator runs a dtuhidd.
bool InputDriver::needsReadinessWait(platform::HidTransport transport, const std::optional<SimulatorBoot>& boot) const {
  if (transport == platform::HidTransport::dtuhid) return true;
  // No boot record, no such child and a failed lookup all count as no process, so there is no
  // wait.
  return boot && processes_.childNamed(boot->launchdPid, "dtuhidd").value_or(0) > 0;
}

bool InputDriver::waitForDTUHIDReadiness(const std::optional<SimulatorBoot>& boot, std::stop_token stop) const {
  // Without a known start time there is nothing to count from, so commands are played at once.
  if (!boot || !boot->started) return true;
  const auto& start = boot->started;
  const double startedAt = static_cast<double>(start->seconds) + static_cast<double>(start->microseconds) / 1e6;
  // A start time ahead of the clock waits no longer than a fresh start.
  const double remaining = std::min(startedAt + readinessSeconds - wallClockSeconds(), readinessSeconds);
  // A simulator started 4 s ago waits 6 s more; one started 12 s ago gives -2 and does not wait;
  // one whose start lies 5 s ahead would give 15 and is held to 10.
  if (remaining <= 0) return true;

  char line[80];
  std::snprintf(line, sizeof line, "Waiting %.1f s for Device Hub input to be ready.", remaining);
  Log::info(line);
  std::mutex lock;
  std::condition_variable_any woken;
  std::unique_lock guard(lock);
  // Nothing notifies this condition and its predicate is never true, so only the timeout or the
  // stop token ends the wait. That takes condition_variable_any, as the plain condition_variable
  // has no wait with a token.
  woken.wait_for(guard, stop, std::chrono::duration<double>(remaining), [] { return false; });
  return !stop.stop_requested();
}

void InputDriver::reportUnavailable(const std::string& description) {
  Log::error("HID connection failed: " + description);
  notice("Touch and keys are unavailable on this simulator: " + description);
}

void InputDriver::perform(const InputCommand& command, platform::HidConnection& hid, std::stop_token stop) {
  try {
    std::visit(Overloaded{
                   [&](const InputCommand::Touch& t) { touch(t, hid); },
                   [&](const InputCommand::Text& t) { type(t.text, hid); },
                   [&](const InputCommand::KeyPress& k) { hid.send({HidEvent::KeyPress{KeyCodes::code(k.key)}}); },
                   [&](const InputCommand::ButtonPress& b) { press(b.button, hid); },
                   [&](const InputCommand::Rotate& r) { rotate(r.direction, hid); },
                   [](const InputCommand::KeyFrame&) {}, // the video's: the intake never hands one over
               },
               command.value);
  } catch (const std::exception& error) {
    if (stop.stop_requested()) return; // stop() cut it short: no failure of the command's own
    Log::warn("Input " + commandText(command) + " failed: " + messageOf(error));
  }
}

// A move is a touch down at the new place. After a two-finger gesture, the
// lift of one finger lifts both where it ended.
void InputDriver::touch(const InputCommand::Touch& t, platform::HidConnection& hid) {
  const auto [first, second] = mapper_.map(t);
  const HidDirection direction = t.phase == TouchPhase::up ? HidDirection::up : HidDirection::down;
  if (second) {
    twoFingersDown_ = t.phase != TouchPhase::up;
    hid.send({HidEvent::TwoFingerTouch{direction, first, *second}});
  } else if (t.phase == TouchPhase::up && twoFingersDown_) {
    twoFingersDown_ = false;
    hid.send({HidEvent::TwoFingerTouch{HidDirection::up, first, first}});
  } else {
    hid.send({HidEvent::Touch{direction, first}});
  }
}

void InputDriver::press(Button button, platform::HidConnection& hid) {
  const HidEvent home{HidEvent::ButtonPress{platform::HidButton::home}};
  switch (button) {
  case Button::home: hid.send(home); break;
  case Button::back: Log::info("iOS has no back button; ignored."); break;
  case Button::lock: hid.send({HidEvent::ButtonPress{platform::HidButton::lock}}); break;
  // Both presses and the pause travel as one event, so no other command can come between them.
  case Button::appSwitch: hid.send({HidEvent::Composite{{home, {HidEvent::Delay{doubleHomeGapSeconds}}, home}}}); break;
  case Button::volumeUp:
  case Button::volumeDown:
    // The notice is sent for the first volume press only; later ones of either button do nothing.
    if (!volumeNoticeSent_) {
      volumeNoticeSent_ = true;
      notice("Volume buttons are not available on iOS Simulators in Vemra yet.");
    }
    break;
  }
}

void InputDriver::rotate(RotateDirection direction, platform::HidConnection& hid) {
  const DeviceOrientation turned = rotated(deviceOrientation_, direction);
  hid.send({HidEvent::DeviceOrientation{deviceOrientationShowing(turned)}});
  deviceOrientation_ = turned;
  onTurned_(turned);
}

// Typed when every character has a key stroke; otherwise the whole text is
// pasted, never part typed and part pasted.
void InputDriver::type(const std::string& text, platform::HidConnection& hid) {
  const std::vector<Keymap::Segment> segments = Keymap::segments(text);
  // All segments are checked before the first is sent, since keys already typed could not be taken
  // back for a paste.
  const bool typeable = std::all_of(segments.begin(), segments.end(), [](const Keymap::Segment& segment) {
    return std::holds_alternative<Keymap::Keys>(segment);
  });
  if (!typeable) return paste(text, hid);
  for (const Keymap::Segment& segment : segments) hid.send(typing(std::get<Keymap::Keys>(segment)));
}

void InputDriver::paste(const std::string& text, platform::HidConnection& hid) {
  // The copy must come first, as Command-V inserts whatever the pasteboard holds. If it throws, no
  // keys are sent.
  pasteboard_.copy(text);
  hid.send(commandV());
}

void InputDriver::notice(const std::string& message) {
  const std::lock_guard guard(lock_);
  if (stopped_) return; // the session's `ended` goes out after stop() and must stay last
  notices_.send(message);
}

} // namespace vemra
