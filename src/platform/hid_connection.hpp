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
//
// What the helper sends: composites one level deep; a typed text is one
// composite of up to four events per character; the only delay is the
// 0.15 s between the two presses of the app switch. A backend plays events
// of any such size or fails the send with a readable description (the
// stand-in refuses nesting deeper than 8, more than 16,384 events in one, or
// delays over 10 s in all).
class HidConnection {
public:
  virtual ~HidConnection() = default;

  // Never fails.
  virtual HidTransport transport() const = 0;
  // Blocks until the simulator has played the event, delays included: the
  // caller's next command waits for it. Throws LibraryError with a readable
  // description when it could not be sent or played.
  virtual void send(const HidEvent& event) = 0;
  // Releases the channel: a send in flight fails at once (the simulator may
  // still play the rest of it), and later sends fail too, so a stop never
  // waits out a gesture. Never fails; repeating it does nothing.
  virtual void disconnect() = 0;
};

} // namespace vemra::platform
