#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vemra::viewer::PageInput {

// Why a message from the page must not reach the helper, or absent when the
// helper would take it as a command: one text message that fits on one input
// line and that the helper's own line rules (InputCommand::parse after
// trimHorizontalWhitespace, from src/core) read as a command. `size` is the
// message's whole size; `message` holds it when it fits the line limit.
std::optional<std::string> refusal(std::string_view message, std::size_t size, bool text);

} // namespace vemra::viewer::PageInput
