/*
 * Turns an event into a JSON object with two members; the kind selects both the "type" value and
 * the key that holds the text.
 */
#include "core/stream_event.hpp"

#include "core/json_value.hpp"

namespace vemra {
namespace {

struct EventKeys {
  const char* type;
  const char* textKey;
};

EventKeys keysOf(StreamEvent::Kind kind) {
  switch (kind) {
  case StreamEvent::Kind::state: return {"state", "state"};
  case StreamEvent::Kind::notice: return {"notice", "message"};
  case StreamEvent::Kind::ended: return {"ended", "reason"};
  }
  return {"state", "state"};
}

} // namespace

Bytes StreamEvent::json() const {
  const auto keys = keysOf(kind_);
  // Object sorts its keys, so the text key precedes "type" for all three kinds.
  const JsonValue object = JsonValue::Object{{"type", keys.type}, {keys.textKey, text_}};
  return object.serialize().value_or(Bytes{'{', '}'});
}

} // namespace vemra
