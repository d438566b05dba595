#include "core/input_command.hpp"

#include "core/double_text.hpp"
#include "core/echoed_value.hpp"
#include "core/graphemes.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <span>
#include <utility>
#include <vector>

namespace vemra {

using nlohmann::json;

ParseError::ParseError(Kind kind, std::string value, const std::string& description)
    : std::runtime_error(description), kind_(kind), value_(std::move(value)) {}

ParseError ParseError::unknownType(std::string type) {
  const std::string description = "unknown input type \"" + echoedValue(type) + "\"";
  return {Kind::unknownType, std::move(type), description};
}

ParseError ParseError::invalid(std::string message) {
  const std::string description = "invalid input: " + message;
  return {Kind::invalid, std::move(message), description};
}

ParseError ParseError::notJSON() { return {Kind::notJSON, {}, "input line is not a JSON object"}; }

namespace {

// The top-level keys the language reads; every other key is skipped unread.
// A field added last moves its names' check along.
enum class Field { type, phase, x, y, x2, y2, text, key, button, direction };

} // namespace

template <>
struct RawValues<Field> {
  static constexpr auto names =
      std::to_array<std::string_view>({"type", "phase", "x", "y", "x2", "y2", "text", "key", "button", "direction"});
  static_assert(names.size() == static_cast<std::size_t>(Field::direction) + 1, "a name for every field");
};

namespace {

// Integers as written, other numbers in their shortest round-trip form ("5" for 5.0).
std::string numberText(const json& number) {
  if (number.is_number_unsigned()) {
    return std::to_string(number.get<std::uint64_t>());
  }
  if (number.is_number_integer()) {
    return std::to_string(number.get<std::int64_t>());
  }
  return doubleText(number.get<double>());
}

std::string scalarJsonText(const json& scalar) { return scalar.is_number() ? numberText(scalar) : scalar.dump(); }

struct FieldValue {
  std::optional<json> value; // an array or object is held as an empty one
  std::string text;          // compact JSON of an array or object; a number beyond a double's range as written
};

// A number beyond the range of a double, as written in the line, and its
// place among the nulls of the line rewritten with it as null.
struct OutOfRangeNumber {
  std::size_t nullIndex;
  std::string_view text;
};

// The JSON reader refuses a whole line for one number beyond a double's
// range, where the language only takes it for a value that is not a number.
// Such a line is read again with each of those numbers written as null.
struct RewrittenLine {
  std::string text;
  std::vector<OutOfRangeNumber> numbers;
};

bool beyondDoubleRange(std::string_view number) {
  // Without an exponent it takes more than 308 digits.
  if (number.find_first_of("eE") == std::string_view::npos && number.size() <= 308) {
    return false;
  }
  const std::string text(number);
  return std::isinf(std::strtod(text.c_str(), nullptr));
}

RewrittenLine withOutOfRangeNumbersAsNull(std::string_view line) {
  RewrittenLine rewritten;
  rewritten.text.reserve(line.size());
  std::size_t nulls = 0;
  for (std::size_t at = 0; at < line.size();) {
    const char c = line[at];
    std::size_t end = at + 1;
    if (c == '"') {
      while (end < line.size() && line[end] != '"') {
        end += line[end] == '\\' ? 2 : 1;
      }
      end = std::min(end + 1, line.size());
    } else if (c == '-' || (c >= '0' && c <= '9')) {
      end = std::min(line.find_first_not_of("+-.0123456789eE", at), line.size());
      const std::string_view number = line.substr(at, end - at);
      if (beyondDoubleRange(number)) {
        rewritten.numbers.push_back({nulls++, number});
        rewritten.text += "null";
        at = end;
        continue;
      }
    } else if (line.substr(at, 4) == "null") {
      ++nulls;
      end = at + 4;
    }
    rewritten.text.append(line.substr(at, end - at));
    at = end;
  }
  return rewritten;
}

// Reads a line as SAX events and keeps only the top-level fields of interest, so
// a touch line costs no document tree. Returning false stops the reader, which
// it does for any top level that is not an object.
class LineReader {
public:
  using number_integer_t = json::number_integer_t;
  using number_unsigned_t = json::number_unsigned_t;
  using number_float_t = json::number_float_t;
  using string_t = json::string_t;
  using binary_t = json::binary_t;

  LineReader() = default;
  // Reads a line rewritten by withOutOfRangeNumbersAsNull: the nulls that
  // stand for a number are read as a number that is not finite.
  explicit LineReader(std::span<const OutOfRangeNumber> numbers) : outOfRange_(numbers) {}

  bool null() {
    const std::size_t index = nulls_++;
    if (!outOfRange_.empty() && outOfRange_.front().nullIndex == index) {
      const std::string_view text = outOfRange_.front().text;
      outOfRange_ = outOfRange_.subspan(1);
      return scalar(json(std::numeric_limits<double>::infinity()), std::string(text));
    }
    return scalar(json(nullptr));
  }
  bool boolean(bool value) { return scalar(json(value)); }
  bool number_integer(number_integer_t value) { return scalar(json(value)); }
  bool number_unsigned(number_unsigned_t value) { return scalar(json(value)); }
  bool number_float(number_float_t value, const string_t&) { return scalar(json(value)); }
  bool string(string_t& value) { return scalar(json(std::move(value))); }
  bool binary(binary_t&) { return false; } // never produced by JSON text

  bool start_object(std::size_t) {
    if (depth_ == 0) {
      depth_ = 1;
      return true;
    }
    openStructure('{', json::object());
    return true;
  }
  bool end_object() {
    closeStructure('}');
    return true;
  }
  bool start_array(std::size_t) {
    if (depth_ == 0) {
      return false;
    }
    openStructure('[', json::array());
    return true;
  }
  bool end_array() {
    closeStructure(']');
    return true;
  }

  bool key(string_t& name) {
    if (capture_) {
      appendToCapture(json(name).dump() + ":");
    } else if (depth_ == 1) {
      pending_ = fromRawValue<Field>(name);
    }
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) {
    numberOutOfRange_ = error.id == numberOverflow;
    return false;
  }

  // Whether reading stopped at a number beyond a double's range.
  bool numberOutOfRange() const { return numberOutOfRange_; }

  const json* value(Field field) const {
    const auto& slot = fields_[static_cast<std::size_t>(field)].value;
    return slot ? &*slot : nullptr;
  }

  std::string_view stringValue(Field field) const {
    const json* found = value(field);
    return found && found->is_string() ? std::string_view(found->get_ref<const std::string&>()) : std::string_view();
  }

  // A value as the key and button messages quote it: strings without their
  // quotes, numbers in decimal (beyond a double's range as written), anything
  // else as compact JSON, nothing if missing.
  std::string quotable(Field field) const {
    const FieldValue& slot = fields_[static_cast<std::size_t>(field)];
    if (!slot.value) {
      return {};
    }
    if (slot.value->is_string()) {
      return slot.value->get<std::string>();
    }
    return slot.text.empty() ? scalarJsonText(*slot.value) : slot.text;
  }

private:
  static constexpr int numberOverflow = 406; // the reader's error id

  // `text`: the value as written, when its JSON form would not say it.
  bool scalar(json value, std::string text = {}) {
    if (depth_ == 0) {
      return false;
    }
    if (capture_) {
      appendToCapture(text.empty() ? scalarJsonText(value) : text);
    } else if (depth_ == 1 && pending_) {
      fields_[static_cast<std::size_t>(*pending_)] = {std::move(value), std::move(text)};
      pending_.reset();
    }
    return true;
  }

  void openStructure(char bracket, json empty) {
    if (capture_) {
      appendToCapture(std::string(1, bracket));
    } else if (depth_ == 1 && pending_) {
      capture_ = pending_;
      pending_.reset();
      fields_[static_cast<std::size_t>(*capture_)] = {std::move(empty), std::string(1, bracket)};
    }
    ++depth_;
  }

  void closeStructure(char bracket) {
    --depth_;
    if (capture_) {
      captureText() += bracket;
      if (depth_ == 1) {
        capture_.reset();
      }
    }
  }

  std::string& captureText() { return fields_[static_cast<std::size_t>(*capture_)].text; }

  void appendToCapture(const std::string& piece) {
    std::string& text = captureText();
    const char last = text.back();
    if (last != '[' && last != '{' && last != ':') {
      text += ',';
    }
    text += piece;
  }

  std::array<FieldValue, RawValues<Field>::names.size()> fields_;
  std::size_t depth_ = 0;                        // 1 inside the top-level object
  std::optional<Field> pending_;                 // the field whose value comes next
  std::optional<Field> capture_;                 // the field whose array or object is open
  std::span<const OutOfRangeNumber> outOfRange_; // those still to come
  std::size_t nulls_ = 0;                        // nulls read so far
  bool numberOutOfRange_ = false;
};

double clampUnit(double value) {
  if (value <= 0) {
    return 0.0; // also turns -0 into 0
  }
  return value >= 1 ? 1.0 : value;
}

InputCommand touch(const LineReader& line) {
  const auto phase = fromRawValue<TouchPhase>(line.stringValue(Field::phase));
  if (!phase) {
    throw ParseError::invalid("touch phase must be down, move or up");
  }
  const auto x = InputCommand::number(line.value(Field::x));
  const auto y = InputCommand::number(line.value(Field::y));
  if (!x || !y) {
    throw ParseError::invalid("touch needs numeric x and y");
  }
  const auto x2 = InputCommand::number(line.value(Field::x2));
  const auto y2 = InputCommand::number(line.value(Field::y2));
  std::optional<UnitPoint> second;
  if (x2 && y2) {
    second = UnitPoint{clampUnit(*x2), clampUnit(*y2)};
  }
  return {InputCommand::Touch{*phase, clampUnit(*x), clampUnit(*y), second}};
}

InputCommand textEntry(const LineReader& line) {
  const json* value = line.value(Field::text);
  if (!value || !value->is_string()) {
    throw ParseError::invalid("text needs a string");
  }
  std::string text = value->get<std::string>();
  text.resize(Graphemes::prefixLength(text, InputCommand::maxTextLength));
  return {InputCommand::Text{std::move(text)}};
}

InputCommand keyPress(const LineReader& line) {
  const auto key = fromRawValue<Key>(line.stringValue(Field::key));
  if (!key) {
    throw ParseError::invalid("unknown key \"" + echoedValue(line.quotable(Field::key)) + "\"");
  }
  return {InputCommand::KeyPress{*key}};
}

InputCommand buttonPress(const LineReader& line) {
  const auto button = fromRawValue<Button>(line.stringValue(Field::button));
  if (!button) {
    throw ParseError::invalid("unknown button \"" + echoedValue(line.quotable(Field::button)) + "\"");
  }
  return {InputCommand::ButtonPress{*button}};
}

InputCommand rotate(const LineReader& line) {
  const auto direction = fromRawValue<RotateDirection>(line.stringValue(Field::direction));
  if (!direction) {
    throw ParseError::invalid("rotate direction must be left or right");
  }
  return {InputCommand::Rotate{*direction}};
}

InputCommand keyFrame(const LineReader&) { return {InputCommand::KeyFrame{}}; }

// The language: each command type and the reading of the fields it takes.
struct CommandType {
  std::string_view name;
  InputCommand (*read)(const LineReader& line);
};

constexpr std::array<CommandType, 6> commandTypes{{
    {"touch", touch},
    {"text", textEntry},
    {"key", keyPress},
    {"button", buttonPress},
    {"rotate", rotate},
    {"keyframe", keyFrame},
}};

InputCommand commandOf(const LineReader& reader) {
  const std::string_view type = reader.stringValue(Field::type);
  for (const CommandType& command : commandTypes) {
    if (command.name == type) {
      return command.read(reader);
    }
  }
  throw ParseError::unknownType(std::string(type));
}

} // namespace

InputCommand InputCommand::parse(std::string_view line) {
  // The reader takes a NUL byte for the end of input; JSON has no place for one.
  if (line.find('\0') != std::string_view::npos) {
    throw ParseError::notJSON();
  }
  LineReader reader;
  if (json::sax_parse(line.begin(), line.end(), &reader)) {
    return commandOf(reader);
  }
  if (!reader.numberOutOfRange()) {
    throw ParseError::notJSON();
  }
  const RewrittenLine rewritten = withOutOfRangeNumbersAsNull(line);
  LineReader again(rewritten.numbers);
  if (!json::sax_parse(rewritten.text.begin(), rewritten.text.end(), &again)) {
    throw ParseError::notJSON();
  }
  return commandOf(again);
}

std::optional<double> InputCommand::number(const json* value) {
  if (value == nullptr || !value->is_number()) {
    return std::nullopt;
  }
  const double number = value->get<double>();
  return std::isfinite(number) ? std::optional(number) : std::nullopt;
}

} // namespace vemra
