#pragma once

#include "core/raw_value.hpp"

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>

namespace vemra {

// Each with its wire names below; a case added last moves its names' check along.
enum class TouchPhase { down, move, up };
enum class Key { enter, backspace, tab, escape, up, down, left, right };
enum class Button { home, back, lock, appSwitch, volumeUp, volumeDown };
enum class RotateDirection { left, right };

template <>
struct RawValues<TouchPhase> {
  static constexpr auto names = std::to_array<std::string_view>({"down", "move", "up"});
  static_assert(names.size() == static_cast<std::size_t>(TouchPhase::up) + 1, "a name for every phase");
};
template <>
struct RawValues<Key> {
  static constexpr auto names =
      std::to_array<std::string_view>({"enter", "backspace", "tab", "escape", "up", "down", "left", "right"});
  static_assert(names.size() == static_cast<std::size_t>(Key::right) + 1, "a name for every key");
};
template <>
struct RawValues<Button> {
  static constexpr auto names =
      std::to_array<std::string_view>({"home", "back", "lock", "app-switch", "volume-up", "volume-down"});
  static_assert(names.size() == static_cast<std::size_t>(Button::volumeDown) + 1, "a name for every button");
};
template <>
struct RawValues<RotateDirection> {
  static constexpr auto names = std::to_array<std::string_view>({"left", "right"});
  static_assert(names.size() == static_cast<std::size_t>(RotateDirection::right) + 1, "a name for every direction");
};

// A point as fractions (0...1) of a picture's width and height.
struct UnitPoint {
  double x = 0;
  double y = 0;
  bool operator==(const UnitPoint&) const = default;
};

// Why an input line was rejected; what() is the text the log shows, with the
// values it quotes echoed (core/echoed_value.hpp).
class ParseError : public std::runtime_error {
public:
  enum class Kind { unknownType, invalid, notJSON };

  static ParseError unknownType(std::string type);
  static ParseError invalid(std::string message);
  static ParseError notJSON();

  Kind kind() const { return kind_; }
  // The type for unknownType, the message for invalid, empty for notJSON.
  const std::string& value() const { return value_; }

  bool operator==(const ParseError& other) const { return kind_ == other.kind_ && value_ == other.value_; }

private:
  ParseError(Kind kind, std::string value, const std::string& description);

  Kind kind_;
  std::string value_;
};

// One line of the input language: a JSON object whose "type" selects the command.
struct InputCommand {
  struct Touch {
    TouchPhase phase = TouchPhase::down;
    double x = 0;
    double y = 0;
    std::optional<UnitPoint> second; // the second finger of a two-finger gesture
    bool operator==(const Touch&) const = default;
  };
  struct Text {
    std::string text;
    bool operator==(const Text&) const = default;
  };
  struct KeyPress {
    Key key = Key::enter;
    bool operator==(const KeyPress&) const = default;
  };
  struct ButtonPress {
    Button button = Button::home;
    bool operator==(const ButtonPress&) const = default;
  };
  struct Rotate {
    RotateDirection direction = RotateDirection::left;
    bool operator==(const Rotate&) const = default;
  };
  struct KeyFrame {
    bool operator==(const KeyFrame&) const = default;
  };

  std::variant<Touch, Text, KeyPress, ButtonPress, Rotate, KeyFrame> value;

  bool operator==(const InputCommand&) const = default;

  // Longer texts are cut to this many characters (grapheme clusters).
  static constexpr std::size_t maxTextLength = 4000;
  // The longest input line, in bytes, that can hold a command: four thousand
  // characters of text written as JSON escapes of emoji sequences take about
  // 270 KB, and this is a few times that.
  static constexpr std::size_t maxLineLength = 1 << 20;

  // Reads one line (without its terminator). Keeps no state; safe on any thread.
  // Of two equal keys in one object the later one wins. A number beyond the
  // range of a double is read as a value that is not a number.
  // Throws ParseError.
  static InputCommand parse(std::string_view line);

  // A JSON number whose value as a double is finite; absent for anything else,
  // and for a missing value (nullptr).
  static std::optional<double> number(const nlohmann::json* value);
};

} // namespace vemra
