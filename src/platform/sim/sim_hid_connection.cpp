/*
 * Translates the platform's input events into the virtual device's own and sends them over one
 * client connection. send() copies the shared client pointer under the lock, then converts and
 * transmits with the lock released, so disconnect() can run in the meantime. Once disconnect() has
 * emptied that pointer, later sends throw LibraryError. A DeviceError raised while sending is
 * rethrown as LibraryError with the same text.
 */
#include "platform/sim/sim_hid_connection.hpp"

#include "platform/library_error.hpp"

#include <utility>

namespace vemra::platform::sim {
namespace {

using DeviceEvent = virtual_sim::HidEvent;

DeviceEvent::Direction deviceDirection(HidDirection direction) {
  return direction == HidDirection::down ? DeviceEvent::Direction::down : DeviceEvent::Direction::up;
}

// The device numbers device orientations 1 portrait, 2 upside down,
// 3 landscape left, 4 landscape right.
std::uint32_t rawOrientation(HidDeviceOrientation orientation) {
  switch (orientation) {
  case HidDeviceOrientation::portrait: return 1;
  case HidDeviceOrientation::portraitUpsideDown: return 2;
  case HidDeviceOrientation::landscapeLeft: return 3;
  case HidDeviceOrientation::landscapeRight: return 4;
  }
  // Reached only by a value that matches no case; without it such a call would run off the end of
  // a non-void function, which is undefined behaviour.
  return 0;
}

// std::visit needs a viable overload for each alternative of the event's variant, so a new kind of
// event does not compile until it is handled here.
struct ToDevice {
  DeviceEvent operator()(const HidEvent::Touch& e) const {
    return DeviceEvent::touch(deviceDirection(e.direction), e.point.x, e.point.y);
  }
  DeviceEvent operator()(const HidEvent::TwoFingerTouch& e) const {
    return DeviceEvent::twoFingerTouch(deviceDirection(e.direction), e.first.x, e.first.y, e.second.x, e.second.y);
  }
  DeviceEvent operator()(const HidEvent::KeyPress& e) const { return DeviceEvent::keyPress(e.usage); }
  DeviceEvent operator()(const HidEvent::Keyboard& e) const {
    return DeviceEvent::key(deviceDirection(e.direction), e.usage);
  }
  DeviceEvent operator()(const HidEvent::ButtonPress& e) const {
    // Whatever is not home goes out as lock.
    return DeviceEvent::buttonPress(e.button == HidButton::home ? DeviceEvent::Button::home
                                                                : DeviceEvent::Button::lock);
  }
  DeviceEvent operator()(const HidEvent::Delay& e) const { return DeviceEvent::delay(e.seconds); }
  DeviceEvent operator()(const HidEvent::DeviceOrientation& e) const {
    return DeviceEvent::deviceOrientation(rawOrientation(e.orientation));
  }
  DeviceEvent operator()(const HidEvent::Composite& e) const {
    std::vector<DeviceEvent> events;
    events.reserve(e.events.size());
    // Goes back through deviceEvent(), so composites inside composites convert recursively and the
    // order is kept.
    for (const auto& event : e.events) events.push_back(SimHidConnection::deviceEvent(event));
    return DeviceEvent::composite(std::move(events));
  }
};

} // namespace

DeviceEvent SimHidConnection::deviceEvent(const HidEvent& event) { return std::visit(ToDevice{}, event.kind); }

void SimHidConnection::send(const HidEvent& event) {
  const auto client = currentClient();
  if (!client) throw LibraryError("The HID connection is closed.");
  try {
    client->sendHid(deviceEvent(event));
  } catch (const virtual_sim::DeviceError& error) {
    throw LibraryError(error.what());
  }
}

void SimHidConnection::disconnect() {
  std::shared_ptr<virtual_sim::DeviceClient> client;
  {
    std::lock_guard guard(lock_);
    // Only the exchange happens under the lock; close() runs after it is released and so cannot
    // hold up currentClient(). A second disconnect() finds null and does nothing.
    client = std::exchange(client_, nullptr);
  }
  if (client) client->close(); // a send still playing its delays ends now
}

std::shared_ptr<virtual_sim::DeviceClient> SimHidConnection::currentClient() {
  std::lock_guard guard(lock_);
  return client_;
}

} // namespace vemra::platform::sim
