#pragma once

#include <string_view>

namespace vemra {

// Without leading and trailing horizontal white space: spaces, tabs and the
// other Unicode space separators, but no line breaks. The helper reads each
// input line so before it parses it (InputCommand::parse).
std::string_view trimHorizontalWhitespace(std::string_view line);

} // namespace vemra
