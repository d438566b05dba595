#pragma once

#include <cstdint>
#include <vector>

namespace vemra {

// A growable contiguous sequence of octets.
using Bytes = std::vector<std::uint8_t>;

} // namespace vemra
