#include "viewer/page_input.hpp"

#include "core/input_command.hpp"

#include <nlohmann/json.hpp>

namespace vemra::viewer::PageInput {

std::optional<std::string> refusal(std::string_view message, std::size_t size, bool text) {
  // The helper's line feed comes after the message.
  constexpr std::size_t limit = InputCommand::maxLineLength - 1;
  if (!text) return "Refused a binary message from the page: input is one JSON object per text message.";
  if (size > limit) {
    return "Refused a message of " + std::to_string(size) + " bytes from the page: the limit is " +
           std::to_string(limit) + " bytes.";
  }
  // A line break would make one message two input lines.
  if (message.find_first_of("\r\n") != std::string_view::npos) {
    return "Refused a message from the page: it holds a line break.";
  }
  const auto value = nlohmann::json::parse(message, nullptr, false);
  if (!value.is_object()) return "Refused a message from the page: it is not one JSON object.";
  return std::nullopt;
}

} // namespace vemra::viewer::PageInput
