/*
 * Converts a stream config to JSON text and back. Writing goes through JsonValue, which settles
 * key order and number form; reading parses with nlohmann and fetches each field through a typed
 * reader. A missing key and a wrong type both come back as absent, and one absent field rejects
 * the whole config.
 */
#include "core/stream_config.hpp"

#include "core/json_value.hpp"

#include <nlohmann/json.hpp>

#include <limits>

namespace vemra {
namespace {

// The pointer refers into the parsed object and is valid only while that object lives.
const nlohmann::json* member(const nlohmann::json& object, const char* key) {
  const auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

std::optional<std::string> readString(const nlohmann::json& object, const char* key) {
  const auto* value = member(object, key);
  if (value == nullptr || !value->is_string()) {
    return std::nullopt;
  }
  return value->get<std::string>();
}

std::optional<std::int64_t> readInteger(const nlohmann::json& object, const char* key) {
  const auto* value = member(object, key);
  // This goes by how the number was written: 1280 passes, 1280.0 is a float and does not.
  if (value == nullptr || !value->is_number_integer()) {
    return std::nullopt;
  }
  // Without this check 9223372036854775808, one above the signed maximum, would turn negative in
  // the conversion.
  if (value->is_number_unsigned() &&
      value->get<std::uint64_t>() > std::uint64_t{std::numeric_limits<std::int64_t>::max()}) {
    return std::nullopt;
  }
  return value->get<std::int64_t>();
}

std::optional<double> readNumber(const nlohmann::json& object, const char* key) {
  const auto* value = member(object, key);
  if (value == nullptr || !value->is_number()) {
    return std::nullopt;
  }
  return value->get<double>();
}

} // namespace

Bytes StreamConfig::json() const {
  const JsonValue object = JsonValue::Object{
      {"codec", codec},
      {"description", description},
      {"width", width},
      {"height", height},
      {"pointWidth", pointWidth},
      {"pointHeight", pointHeight},
      {"orientation", orientation},
  };
  // fromJson rejects this fallback, since it lacks the required keys.
  return object.serialize().value_or(Bytes{'{', '}'});
}

std::optional<StreamConfig> StreamConfig::fromJson(std::string_view text) {
  // With exceptions turned off, malformed text yields a discarded value, which the object check
  // below also catches.
  const auto object = nlohmann::json::parse(text, nullptr, false);
  if (!object.is_object()) {
    return std::nullopt;
  }
  auto codec = readString(object, "codec");
  auto description = readString(object, "description");
  const auto width = readInteger(object, "width");
  const auto height = readInteger(object, "height");
  const auto pointWidth = readNumber(object, "pointWidth");
  const auto pointHeight = readNumber(object, "pointHeight");
  auto orientation = readString(object, "orientation");
  if (!codec || !description || !width || !height || !pointWidth || !pointHeight || !orientation) {
    return std::nullopt;
  }
  return StreamConfig{std::move(*codec), std::move(*description), *width, *height, *pointWidth,
                      *pointHeight,      std::move(*orientation)};
}

} // namespace vemra
