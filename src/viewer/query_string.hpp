#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vemra::viewer::QueryString {

// The value of `name` in the query of a request target
// ("/stream?a=1&b=2"), as sent, or absent.
std::optional<std::string_view> value(std::string_view target, std::string_view name);

// `text` as a query value: every byte but letters, digits and "-._~" as %XX.
std::string encoded(std::string_view text);

} // namespace vemra::viewer::QueryString
