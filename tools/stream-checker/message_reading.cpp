/*
 * Turns the text of a config or event payload into a decoded value together with a list of what is
 * wrong with it. Both readers first pass the text through parseObject and stop if it is no JSON
 * object. After that, most problems are only recorded and reading goes on, so one payload can give
 * a value and problems at once. The accepted keys, event kinds and orientations stand in constant
 * tables that the checks walk.
 */
#include "stream-checker/message_reading.hpp"

#include "stream-checker/written_json.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>

namespace vemra::checker {
namespace {

enum class JsonKind { string, integer, number };

struct ConfigKey {
  const char* name;
  JsonKind kind;
};

constexpr std::array<ConfigKey, 7> configKeys{{
    {"codec", JsonKind::string},
    {"description", JsonKind::string},
    {"height", JsonKind::integer},
    {"orientation", JsonKind::string},
    {"pointHeight", JsonKind::number},
    {"pointWidth", JsonKind::number},
    {"width", JsonKind::integer},
}};

constexpr std::array<std::string_view, 4> orientationNames{"portrait", "landscape-left", "landscape-right",
                                                           "portrait-upside-down"};

struct EventShape {
  StreamEvent::Kind kind;
  const char* type;
  const char* key;
};

// The text of an event sits under a key that depends on its type: a "notice" keeps it under
// "message". A new kind needs a row here and a case in readEvent's switch; with the row alone the
// value would stay absent with no problem to explain it.
constexpr std::array<EventShape, 3> eventShapes{{
    {StreamEvent::Kind::state, "state", "state"},
    {StreamEvent::Kind::notice, "notice", "message"},
    {StreamEvent::Kind::ended, "ended", "reason"},
}};

// The number kind also accepts integers, so a pointWidth of 390 passes like 390.5. A width written
// 390.0 parses as floating point and fails the integer kind.
bool hasKind(const nlohmann::json& value, JsonKind kind) {
  switch (kind) {
  case JsonKind::string: return value.is_string();
  case JsonKind::integer: return value.is_number_integer();
  case JsonKind::number: return value.is_number();
  }
  return false;
}

const char* kindName(JsonKind kind) {
  switch (kind) {
  case JsonKind::string: return "a string";
  case JsonKind::integer: return "an integer";
  case JsonKind::number: return "a number";
  }
  return "";
}

std::string inQuotes(std::string_view text) { return "\"" + std::string(text) + "\""; }

// Parses the text as one JSON object; adds a problem and gives a
// non-object when it is not one.
nlohmann::json parseObject(std::string_view text, const std::string& what, std::vector<std::string>& problems) {
  // The last argument turns parse exceptions off. Malformed text then gives a discarded value,
  // which is not an object, so it takes the same branch as valid JSON such as [1].
  auto json = nlohmann::json::parse(text, nullptr, false);
  if (!json.is_object()) {
    problems.push_back(what + " is not a JSON object");
    return nlohmann::json();
  }
  // This looks at the raw text because parsing has already lost details such as whitespace. A
  // problem here does not stop the reading.
  if (auto problem = writtenFormProblem(text)) {
    problems.push_back(what + " JSON is not in the written form: " + *problem);
  }
  return json;
}

void checkConfigKeys(const nlohmann::json& object, std::vector<std::string>& problems) {
  for (const auto& key : configKeys) {
    const auto found = object.find(key.name);
    if (found == object.end()) {
      problems.push_back("config lacks the key " + inQuotes(key.name));
    } else if (!hasKind(*found, key.kind)) {
      problems.push_back("config key " + inQuotes(key.name) + " is not " + kindName(key.kind));
    }
  }
  // The loop above finds missing and mistyped keys but can't see extra ones, so the object's own
  // keys are matched against the table as well.
  for (const auto& item : object.items()) {
    const bool known =
        std::any_of(configKeys.begin(), configKeys.end(), [&](const ConfigKey& key) { return item.key() == key.name; });
    if (!known) {
      problems.push_back("config has the unknown key " + inQuotes(item.key()));
    }
  }
}

// Gives null for a missing, non-string or unknown type. Otherwise the pointer is into the constant
// table and stays valid after the JSON object is gone.
const EventShape* shapeOfType(const nlohmann::json& object) {
  const auto type = object.find("type");
  if (type == object.end() || !type->is_string()) {
    return nullptr;
  }
  const auto found = std::find_if(eventShapes.begin(), eventShapes.end(),
                                  [&](const EventShape& shape) { return *type == shape.type; });
  return found == eventShapes.end() ? nullptr : &*found;
}

} // namespace

Reading<StreamConfig> readConfig(std::string_view text) {
  Reading<StreamConfig> reading;
  const auto object = parseObject(text, "config", reading.problems);
  if (!object.is_object()) {
    return reading;
  }
  checkConfigKeys(object, reading.problems);
  reading.value = StreamConfig::fromJson(text);
  if (!reading.value) {
    // An absent value must come with at least one problem. The general message is added only when
    // the key checks have not already given a more exact one.
    if (reading.problems.empty()) {
      reading.problems.push_back("config does not decode as a StreamConfig");
    }
    return reading;
  }
  const auto& orientation = reading.value->orientation;
  if (std::find(orientationNames.begin(), orientationNames.end(), orientation) == orientationNames.end()) {
    reading.problems.push_back("config orientation " + inQuotes(orientation) + " is not an orientation name");
  }
  return reading;
}

Reading<StreamEvent> readEvent(std::string_view text) {
  Reading<StreamEvent> reading;
  const auto object = parseObject(text, "event", reading.problems);
  if (!object.is_object()) {
    return reading;
  }
  const EventShape* shape = shapeOfType(object);
  if (shape == nullptr) {
    reading.problems.push_back("event type is not \"state\", \"notice\" or \"ended\"");
    return reading;
  }
  const auto value = object.find(shape->key);
  if (value == object.end() || !value->is_string()) {
    reading.problems.push_back(std::string(shape->type) + " event lacks the string " + inQuotes(shape->key));
    return reading;
  }
  // The type and the text key are both known to be present here, so a size other than 2 means
  // extra keys. An object with "state", "type" and one more key has size 3: it gets a problem, yet
  // its event is still built.
  if (object.size() != 2) {
    reading.problems.push_back(std::string(shape->type) + " event has keys other than " + inQuotes(shape->key) +
                               " and \"type\"");
  }
  const std::string eventText = value->get<std::string>();
  switch (shape->kind) {
  case StreamEvent::Kind::state: reading.value = StreamEvent::state(eventText); break;
  case StreamEvent::Kind::notice: reading.value = StreamEvent::notice(eventText); break;
  case StreamEvent::Kind::ended: reading.value = StreamEvent::ended(eventText); break;
  }
  return reading;
}

} // namespace vemra::checker
