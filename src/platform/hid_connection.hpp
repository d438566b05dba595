#pragma once

#include "platform/hid_event.hpp"

namespace vemra::platform {

enum class HidTransport { dtuhid, indigo };

// How the helper names a transport: "dtuhid", and "indigo" for every other kind.
inline const char* transportName(HidTransport transport) {
  return transport == HidTransport::dtuhid ? "dtuhid" : "indigo";
}

// An open HID channel to one simulator. Abstract so the input driver can be
// tested against a fake that records events and fails on cue.
// Safe to use from several threads; sends are played in the order they are made.
class HidConnection {
public:
  virtual ~HidConnection() = default;

  // Never fails.
  virtual HidTransport transport() const = 0;
  // Blocks until the simulator has played the event. Throws LibraryError with
  // a readable description when it could not be sent or played.
  virtual void send(const HidEvent& event) = 0;
  // Releases the channel; later sends fail. Never fails; repeating it does nothing.
  virtual void disconnect() = 0;
};

} // namespace vemra::platform
