#pragma once

#include "core/stream_config.hpp"
#include "core/stream_event.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vemra::checker {

// What a config or event payload says, and everything wrong with it. The
// value is present whenever the text could be understood, even with problems
// of form, so later checks can still use it.
template <typename Value>
struct Reading {
  std::optional<Value> value;
  std::vector<std::string> problems;
};

// A config holds exactly the seven keys with their types, and an orientation
// that is one of the four names.
Reading<StreamConfig> readConfig(std::string_view text);

// An event is exactly {"<key>":"<text>","type":"<kind>"} with the key that
// belongs to its kind: state/state, message/notice, reason/ended.
Reading<StreamEvent> readEvent(std::string_view text);

} // namespace vemra::checker
