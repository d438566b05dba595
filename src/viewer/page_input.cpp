#include "viewer/page_input.hpp"

#include "core/input_command.hpp"
#include "core/input_line.hpp"

namespace vemra::viewer::PageInput {

std::optional<std::string> refusal(std::string_view message, std::size_t size, bool text) {
  // A line of the helper's: the line feed the viewer adds is not counted.
  constexpr std::size_t limit = InputCommand::maxLineLength;
  if (!text) return "Refused a binary message from the page: input is one JSON object per text message.";
  if (size > limit) {
    return "Refused a message of " + std::to_string(size) + " bytes from the page: the limit is " +
           std::to_string(limit) + " bytes.";
  }
  // A line break would make one message two input lines.
  if (message.find_first_of("\r\n") != std::string_view::npos) {
    return "Refused a message from the page: it holds a line break.";
  }
  // The helper's own reading of a line: what it would ignore is refused
  // here, where the page can be told.
  try {
    InputCommand::parse(trimHorizontalWhitespace(message));
  } catch (const ParseError& error) {
    if (error.kind() == ParseError::Kind::notJSON) return "Refused a message from the page: it is not one JSON object.";
    return std::string("Refused a message from the page: ") + error.what() + ".";
  }
  return std::nullopt;
}

} // namespace vemra::viewer::PageInput
