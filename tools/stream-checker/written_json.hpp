#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vemra::checker {

// The stream's JSON is written in one form: compact, keys of the object in
// ascending byte order, every solidus escaped, no character escaped that may
// stand as itself. Returns what departs from that form first, or absent.
// The text must already be known to be a valid JSON object.
std::optional<std::string> writtenFormProblem(std::string_view text);

} // namespace vemra::checker
