/*
 * Renders the results held in a StreamReport in two forms, lines for people and one JSON object
 * for programs. Both take the total and the verdict from messages() and passed(), so they agree.
 * Event and config payloads are treated differently: text() escapes their control bytes, while
 * toJson() nests those that parse as JSON.
 */
#include "stream-checker/stream_report.hpp"

#include <nlohmann/json.hpp>

namespace vemra::checker {
namespace {

// A payload that is JSON appears as itself, anything else as its text.
nlohmann::json embedded(const std::string& payload) {
  // With exceptions turned off, a failed parse, such as that of an empty payload, yields a
  // discarded value.
  auto json = nlohmann::json::parse(payload, nullptr, false);
  if (json.is_discarded()) {
    return payload;
  }
  return json;
}

nlohmann::json embeddedAll(const std::vector<std::string>& payloads) {
  // Starts as an array so that no payloads give [] and not null.
  auto list = nlohmann::json::array();
  for (const auto& payload : payloads) {
    list.push_back(embedded(payload));
  }
  return list;
}

// Payloads may hold any bytes; control bytes must not reach a terminal.
std::string printable(const std::string& content) {
  static constexpr char hex[] = "0123456789abcdef";
  std::string text;
  for (const char c : content) {
    // Where char is signed, bytes from 0x80 up would be negative, pass the test below and index
    // hex out of range. As unsigned values they are kept, so UTF-8 text survives.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      // High half first: 0x1B takes hex[1] and hex[11] and becomes \x1b.
      text += std::string("\\x") + hex[byte >> 4] + hex[byte & 0xF];
    } else {
      text += c;
    }
  }
  return text;
}

} // namespace

std::string StreamReport::text() const {
  std::string text;
  // The line feed is added after escaping, so one inside a payload shows as \x0a and the item
  // stays on one line.
  const auto line = [&](const std::string& content) { text += printable(content) + "\n"; };
  line("messages: " + std::to_string(messages()) + " (config " + std::to_string(configMessages) + ", h264 " +
       std::to_string(h264Messages) + ", event " + std::to_string(eventMessages) + ", other " +
       std::to_string(otherMessages) + ")");
  line("bytes: " + std::to_string(bytes));
  line("key frames: " + std::to_string(keyFrames));
  line("decoded frames: " + std::to_string(decodedFrames));
  line("decode errors: " + std::to_string(decodeErrors));
  for (const auto& size : pictureSizes) {
    line("picture size: " + std::to_string(size.width) + "x" + std::to_string(size.height) + " (" +
         std::to_string(size.count) + " pictures)");
  }
  for (const auto& config : configs) {
    line("config: " + config);
  }
  for (const auto& event : events) {
    line("event: " + event);
  }
  for (const auto& problem : problems) {
    line("problem: frame " + std::to_string(problem.frameIndex) + " at byte " + std::to_string(problem.offset) + ": " +
         problem.text);
  }
  line(passed() ? "result: valid" : "result: INVALID");
  return text;
}

nlohmann::json StreamReport::toJson() const {
  nlohmann::json sizes = nlohmann::json::array();
  for (const auto& size : pictureSizes) {
    sizes.push_back({{"width", size.width}, {"height", size.height}, {"count", size.count}});
  }
  nlohmann::json problemList = nlohmann::json::array();
  for (const auto& problem : problems) {
    problemList.push_back({{"frame", problem.frameIndex}, {"offset", problem.offset}, {"problem", problem.text}});
  }
  // nlohmann::json sorts object keys, so the output starts with "bytes" whatever the order here.
  return {
      {"valid", passed()},
      {"messages",
       {{"total", messages()},
        {"config", configMessages},
        {"h264", h264Messages},
        {"event", eventMessages},
        {"other", otherMessages}}},
      {"bytes", bytes},
      {"keyFrames", keyFrames},
      {"decodedFrames", decodedFrames},
      {"decodeErrors", decodeErrors},
      {"pictureSizes", sizes},
      {"events", embeddedAll(events)},
      {"configs", embeddedAll(configs)},
      {"problems", problemList},
  };
}

// Indent -1 keeps the text on one line. The replace handler writes U+FFFD for invalid bytes, where
// the default would throw.
std::string StreamReport::json() const {
  // Payloads are not trusted to be UTF-8.
  return toJson().dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

} // namespace vemra::checker
