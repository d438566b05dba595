/*
 * Builds HID events, writes them as JSON and reads them back with checks. Reading starts at
 * fromJson, which makes a Parser; parse() looks up the kind in the kinds table and calls the
 * reader listed there, and the composite reader calls parse() again for each child. The Parser
 * carries the event count and the total delay through the whole tree, so those limits hold for the
 * event as a whole. The factory functions and toJson apply none of these limits.
 */
#include "virtual-sim/hid_event.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

namespace vemra::virtual_sim {

namespace {

constexpr int maxDepth = 8;
// The longest text the helper types: 4,000 characters of up to four key events each.
constexpr std::size_t maxEvents = 16384;

const char* directionName(HidEvent::Direction direction) {
  return direction == HidEvent::Direction::down ? "down" : "up";
}

// One Parser serves one call of fromJson, as its count and total delay are not reset. The first
// failure stops the reading, and its message goes to the caller's string, which is left untouched
// on success.
class Parser {
public:
  explicit Parser(std::string& error) : error_(error) {}

  std::optional<HidEvent> parse(const nlohmann::json& json, int depth);

  // The fields of each kind, read into `event`; false when one is wrong.
  bool touch(const nlohmann::json& json, HidEvent& event, int) {
    if (!direction(json, event) || !point(json, "x", event.x) || !point(json, "y", event.y)) return false;
    return event.kind != HidEvent::Kind::twoFingerTouch || (point(json, "x2", event.x2) && point(json, "y2", event.y2));
  }

  bool key(const nlohmann::json& json, HidEvent& event, int) {
    // A key-press stands for no single direction, so one given in the JSON is not looked at.
    if (event.kind == HidEvent::Kind::key && !direction(json, event)) return false;
    return unsignedField(json, "usage", event.usage);
  }

  bool button(const nlohmann::json& json, HidEvent& event, int) {
    // A missing or non-string button gives an empty optional, which equals neither name and so
    // ends in the same error as an unknown one.
    const auto button = text(json, "button");
    if (button == "home")
      event.button = HidEvent::Button::home;
    else if (button == "lock")
      event.button = HidEvent::Button::lock;
    else
      return fail("A button must be \"home\" or \"lock\"."), false;
    return true;
  }

  bool delay(const nlohmann::json& json, HidEvent& event, int) {
    const auto seconds = json.find("seconds");
    if (seconds == json.end() || !seconds->is_number() || !std::isfinite(seconds->get<double>()) ||
        seconds->get<double>() < 0 || seconds->get<double>() > maxHidDelaySeconds)
      return fail("A delay needs \"seconds\" from 0 to 10."), false;
    event.seconds = seconds->get<double>();
    // The sum runs over the whole tree: delays of 6 and 5 seconds each pass the test above, but
    // the second brings the total to 11 and fails.
    totalDelay_ += event.seconds;
    if (totalDelay_ > maxHidDelaySeconds) return fail("The delays of one HID event may add up to 10 s at most."), false;
    return true;
  }

  bool orientation(const nlohmann::json& json, HidEvent& event, int) {
    if (!unsignedField(json, "orientation", event.orientation)) return false;
    if (event.orientation < 1 || event.orientation > 4) return fail("A device orientation must be 1 to 4."), false;
    return true;
  }

  bool composite(const nlohmann::json& json, HidEvent& event, int depth) {
    // The outermost event has depth 0, so composites may stand at depths 0 to 7. A plain event at
    // depth 8 still passes, while a composite there is refused; this bounds the recursion.
    if (depth >= maxDepth) return fail("Composite HID events nest at most 8 deep."), false;
    const auto events = json.find("events");
    if (events == json.end() || !events->is_array()) return fail("A composite needs an \"events\" array."), false;
    for (const auto& child : *events) {
      auto parsed = parse(child, depth + 1);
      if (!parsed) return false;
      event.events.push_back(std::move(*parsed));
    }
    return true;
  }

private:
  // Returns nullopt so that parse() can return the result directly. The readers return bool and
  // write "fail(...), false", which stores the message and yields false.
  std::nullopt_t fail(std::string message) {
    error_ = std::move(message);
    return std::nullopt;
  }

  static std::optional<std::string> text(const nlohmann::json& json, const char* key) {
    const auto it = json.find(key);
    if (it == json.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
  }

  bool direction(const nlohmann::json& json, HidEvent& event) {
    const auto value = text(json, "direction");
    if (value == "down")
      event.direction = HidEvent::Direction::down;
    else if (value == "up")
      event.direction = HidEvent::Direction::up;
    else
      return fail("A direction must be \"down\" or \"up\"."), false;
    return true;
  }

  // Demands a finite number but sets no range, so coordinates outside the screen get through.
  bool point(const nlohmann::json& json, const char* key, double& out) {
    const auto it = json.find(key);
    if (it == json.end() || !it->is_number() || !std::isfinite(it->get<double>()))
      return fail(std::string("A touch needs a finite number \"") + key + "\"."), false;
    out = it->get<double>();
    return true;
  }

  bool unsignedField(const nlohmann::json& json, const char* key, std::uint32_t& out) {
    const auto it = json.find(key);
    // Integers above the signed 64-bit range turn negative in the conversion and are refused with
    // the real negatives. 4294967295 passes, 4294967296 does not, and 3.0 fails because it is not
    // stored as an integer.
    if (it == json.end() || !it->is_number_integer() || it->get<std::int64_t>() < 0 ||
        it->get<std::int64_t>() > 0xFFFFFFFFll)
      return fail(std::string("\"") + key + "\" must be an unsigned 32-bit integer."), false;
    out = static_cast<std::uint32_t>(it->get<std::int64_t>());
    return true;
  }

  std::string& error_;
  std::size_t count_ = 0;
  double totalDelay_ = 0;
};

// Each kind by its name, and the reading of its fields.
struct KindReading {
  std::string_view name;
  HidEvent::Kind kind;
  bool (Parser::*read)(const nlohmann::json& json, HidEvent& event, int depth);
};

// Both directions use this table: parse() searches it by name, kindName() by kind. A new kind
// needs a row here and a case in HidEvent::toJson.
constexpr std::array<KindReading, 8> kinds{{
    {"touch", HidEvent::Kind::touch, &Parser::touch},
    {"two-finger-touch", HidEvent::Kind::twoFingerTouch, &Parser::touch},
    {"key", HidEvent::Kind::key, &Parser::key},
    {"key-press", HidEvent::Kind::keyPress, &Parser::key},
    {"button", HidEvent::Kind::button, &Parser::button},
    {"delay", HidEvent::Kind::delay, &Parser::delay},
    {"orientation", HidEvent::Kind::orientation, &Parser::orientation},
    {"composite", HidEvent::Kind::composite, &Parser::composite},
}};
// Compares the number of rows with the value of composite, so it relies on composite being the
// last kind. It does not notice a kind listed twice.
static_assert(kinds.size() == static_cast<std::size_t>(HidEvent::Kind::composite) + 1, "a name for every kind");

std::optional<HidEvent> Parser::parse(const nlohmann::json& json, int depth) {
  if (!json.is_object()) return fail("A HID event must be a JSON object.");
  // Composites count along with their children, so one composite holds at most 16383 plain events.
  if (++count_ > maxEvents) return fail("A HID event may hold at most 16384 events.");
  const auto name = text(json, "kind");
  if (!name) return fail("A HID event needs a \"kind\".");
  const auto kind = std::ranges::find(kinds, *name, &KindReading::name);
  if (kind == kinds.end()) return fail("Unknown HID event kind \"" + *name + "\".");
  HidEvent event;
  // Set before the reader runs, because touch() and key() choose their fields by it.
  event.kind = kind->kind;
  if (!(this->*kind->read)(json, event, depth)) return std::nullopt;
  return event;
}

// The result of the search is dereferenced directly, so the kind must have a row in the table.
std::string_view kindName(HidEvent::Kind kind) { return std::ranges::find(kinds, kind, &KindReading::kind)->name; }

} // namespace

HidEvent HidEvent::touch(Direction direction, double x, double y) {
  HidEvent e;
  e.kind = Kind::touch;
  e.direction = direction;
  e.x = x;
  e.y = y;
  return e;
}

HidEvent HidEvent::twoFingerTouch(Direction direction, double x, double y, double x2, double y2) {
  HidEvent e = touch(direction, x, y);
  e.kind = Kind::twoFingerTouch;
  e.x2 = x2;
  e.y2 = y2;
  return e;
}

HidEvent HidEvent::key(Direction direction, std::uint32_t usage) {
  HidEvent e;
  e.kind = Kind::key;
  e.direction = direction;
  e.usage = usage;
  return e;
}

// The direction keeps its default, and toJson leaves it out for this kind.
HidEvent HidEvent::keyPress(std::uint32_t usage) {
  HidEvent e;
  e.kind = Kind::keyPress;
  e.usage = usage;
  return e;
}

HidEvent HidEvent::buttonPress(Button button) {
  HidEvent e;
  e.kind = Kind::button;
  e.button = button;
  return e;
}

HidEvent HidEvent::delay(double seconds) {
  HidEvent e;
  e.kind = Kind::delay;
  e.seconds = seconds;
  return e;
}

// Stores the value unchecked; fromJson accepts 1 to 4 when the event is read back.
HidEvent HidEvent::deviceOrientation(std::uint32_t raw) {
  HidEvent e;
  e.kind = Kind::orientation;
  e.orientation = raw;
  return e;
}

HidEvent HidEvent::composite(std::vector<HidEvent> events) {
  HidEvent e;
  e.kind = Kind::composite;
  e.events = std::move(events);
  return e;
}

// Writes just the fields that belong to the kind, under the names the Parser reads. The
// fall-throughs share fields: a two-finger touch adds x2 and y2 to those of a touch, and a key
// adds its direction to the usage of a key-press.
nlohmann::json HidEvent::toJson() const {
  nlohmann::json json{{"kind", std::string(kindName(kind))}};
  switch (kind) {
  case Kind::twoFingerTouch:
    json["x2"] = x2;
    json["y2"] = y2;
    [[fallthrough]];
  case Kind::touch:
    json["direction"] = directionName(direction);
    json["x"] = x;
    json["y"] = y;
    break;
  case Kind::key: json["direction"] = directionName(direction); [[fallthrough]];
  case Kind::keyPress: json["usage"] = usage; break;
  case Kind::button: json["button"] = button == Button::home ? "home" : "lock"; break;
  case Kind::delay: json["seconds"] = seconds; break;
  case Kind::orientation: json["orientation"] = orientation; break;
  case Kind::composite: {
    auto children = nlohmann::json::array();
    // Calls itself for each child and keeps their order, with no depth limit of its own.
    for (const auto& child : events) children.push_back(child.toJson());
    json["events"] = std::move(children);
    break;
  }
  }
  return json;
}

std::optional<HidEvent> HidEvent::fromJson(const nlohmann::json& json, std::string& error) {
  return Parser(error).parse(json, 0);
}

} // namespace vemra::virtual_sim
