#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vemra::virtual_sim {

// One HID event as the device receives it. Points are simulator points in
// the screen's native portrait frame; usages are on the keyboard page.
//
// JSON form (the "event" of an "hid" request, and the journal's fields):
//   {"kind":"touch","direction":"down"|"up","x":..,"y":..}
//   {"kind":"two-finger-touch","direction":..,"x":..,"y":..,"x2":..,"y2":..}
//   {"kind":"key","direction":..,"usage":N}          one key going down or up
//   {"kind":"key-press","usage":N}                    a short press: down then up
//   {"kind":"button","button":"home"|"lock"}          a short press of a button
//   {"kind":"delay","seconds":S}                      nothing happens for S (0..10) s
//   {"kind":"orientation","orientation":N}            device orientation, raw
//   {"kind":"composite","events":[...]}               played in order as one event
//
// Device orientation raw values: 1 portrait, 2 portrait upside down,
// 3 landscape left, 4 landscape right. The interface then takes the same
// number as its interface orientation (1 portrait, 2 upside down,
// 3 landscape right, 4 landscape left: a device turned to its left shows
// the interface in landscape right).
struct HidEvent {
  enum class Kind { touch, twoFingerTouch, key, keyPress, button, delay, orientation, composite };
  enum class Direction { down, up };
  enum class Button { home, lock };

  Kind kind = Kind::touch;
  Direction direction = Direction::down;
  double x = 0, y = 0, x2 = 0, y2 = 0;
  std::uint32_t usage = 0;
  Button button = Button::home;
  double seconds = 0;
  std::uint32_t orientation = 0;
  std::vector<HidEvent> events;

  static HidEvent touch(Direction direction, double x, double y);
  static HidEvent twoFingerTouch(Direction direction, double x, double y, double x2, double y2);
  static HidEvent key(Direction direction, std::uint32_t usage);
  static HidEvent keyPress(std::uint32_t usage);
  static HidEvent buttonPress(Button button);
  static HidEvent delay(double seconds);
  static HidEvent deviceOrientation(std::uint32_t raw);
  static HidEvent composite(std::vector<HidEvent> events);

  nlohmann::json toJson() const;
  // Absent, with `error` set, for anything not of the form above (composites
  // nest at most 8 deep and hold at most 16384 events in all; the delays of
  // one event add up to maxHidDelaySeconds at most).
  static std::optional<HidEvent> fromJson(const nlohmann::json& json, std::string& error);
};

inline constexpr double maxHidDelaySeconds = 10.0;

} // namespace vemra::virtual_sim
