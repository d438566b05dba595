#pragma once

#include "core/bytes.hpp"

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace vemra {

// A JSON document to be written in the one form the stream and the probe
// report use: compact, keys in byte order at every level, every solidus
// escaped, integral numbers without fraction.
class JsonValue {
public:
  using Array = std::vector<JsonValue>;
  // std::string orders its keys by unsigned byte value, which is the order
  // the text needs.
  using Object = std::map<std::string, JsonValue>;

  JsonValue() = default;
  JsonValue(std::nullptr_t) {}
  JsonValue(bool value) : value_(value) {}
  // Any integer that fits a signed 64-bit value; bool has its own case.
  template <std::integral T>
  requires(!std::same_as<T, bool> && (std::signed_integral<T> || sizeof(T) < sizeof(std::int64_t))) JsonValue(T value)
      : value_(static_cast<std::int64_t>(value)) {}
  JsonValue(double value) : value_(value) {}
  JsonValue(const char* value) : value_(std::string(value)) {}
  JsonValue(std::string value) : value_(std::move(value)) {}
  JsonValue(Array value) : value_(std::move(value)) {}
  JsonValue(Object value) : value_(std::move(value)) {}

  // The UTF-8 text, or absent when a number is NaN or infinite (JSON has no
  // form for them). Bytes that are not valid UTF-8 are written as U+FFFD so the
  // text is always valid JSON.
  std::optional<Bytes> serialize() const;

private:
  bool appendTo(Bytes& text) const;

  std::variant<std::nullptr_t, bool, std::int64_t, double, std::string, Array, Object> value_;
};

} // namespace vemra
