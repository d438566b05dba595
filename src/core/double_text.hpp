#pragma once

#include <string>

namespace vemra {

// The shortest text that reads back as the same double, as std::to_chars
// writes it: 3 is "3", 0.1 is "0.1", 1e21 is "1e+21".
std::string doubleText(double value);

} // namespace vemra
