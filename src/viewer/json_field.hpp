#pragma once

#include <nlohmann/json_fwd.hpp>

#include <string>

// Fields of JSON that a page or a helper sent, which may be any JSON at all:
// read without throwing.
namespace vemra::viewer::JsonField {

// The string field `key` of `value`; empty when `value` is no object, or the
// field is absent or no string.
std::string text(const nlohmann::json& value, const char* key);

} // namespace vemra::viewer::JsonField
