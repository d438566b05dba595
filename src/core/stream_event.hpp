#pragma once

#include "core/bytes.hpp"

#include <string>

namespace vemra {

// A message to the parent application about the session, sent as the payload
// of an event frame.
class StreamEvent {
public:
  enum class Kind { state, notice, ended };

  static StreamEvent state(std::string state) { return {Kind::state, std::move(state)}; }
  static StreamEvent notice(std::string message) { return {Kind::notice, std::move(message)}; }
  static StreamEvent ended(std::string reason) { return {Kind::ended, std::move(reason)}; }

  Kind kind() const { return kind_; }
  // The state, the message or the reason, by kind.
  const std::string& text() const { return text_; }

  // e.g. {"reason":"Input closed.","type":"ended"}; "{}" if it cannot be written.
  Bytes json() const;

  bool operator==(const StreamEvent&) const = default;

private:
  StreamEvent(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}

  Kind kind_;
  std::string text_;
};

} // namespace vemra
