/*
 * Checks the type before each access, so even a discarded parse result yields an empty string, not
 * an exception.
 */
#include "viewer/json_field.hpp"

#include <nlohmann/json.hpp>

namespace vemra::viewer::JsonField {

std::string text(const nlohmann::json& value, const char* key) {
  if (!value.is_object()) return {};
  const auto field = value.find(key);
  return field != value.end() && field->is_string() ? field->get<std::string>() : std::string();
}

} // namespace vemra::viewer::JsonField
