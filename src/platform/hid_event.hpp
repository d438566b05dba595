#pragma once

#include <cstdint>
#include <variant>
#include <vector>

namespace vemra::platform {

enum class HidDirection { down, up };
enum class HidButton { home, lock };
// The device orientations the HID channel can set (not the interface's).
enum class HidDeviceOrientation { portrait, landscapeLeft, landscapeRight, portraitUpsideDown };

struct HidPoint {
  double x = 0;
  double y = 0;
};

// One event for the simulator's HID channel. Points are simulator points in
// the screen's native portrait frame; usages are on the keyboard page.
struct HidEvent {
  struct Touch {
    HidDirection direction;
    HidPoint point;
  };
  struct TwoFingerTouch {
    HidDirection direction;
    HidPoint first;
    HidPoint second;
  };
  // A short press: the key goes down and up.
  struct KeyPress {
    std::uint32_t usage;
  };
  // One half of a key press, for chords and Shift.
  struct Keyboard {
    HidDirection direction;
    std::uint32_t usage;
  };
  struct ButtonPress {
    HidButton button;
  };
  struct Delay {
    double seconds;
  };
  struct DeviceOrientation {
    HidDeviceOrientation orientation;
  };
  // Played in order, as one event.
  struct Composite {
    std::vector<HidEvent> events;
  };

  std::variant<Touch, TwoFingerTouch, KeyPress, Keyboard, ButtonPress, Delay, DeviceOrientation, Composite> kind;
};

} // namespace vemra::platform
