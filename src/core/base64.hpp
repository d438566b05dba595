#pragma once

#include "core/bytes.hpp"

#include <string>

namespace vemra::Base64 {

// RFC 4648 standard alphabet with "=" padding and no line breaks.
std::string encode(const Bytes& bytes);

} // namespace vemra::Base64
