#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

namespace vemra {

// Enumerations whose cases travel as exact, case-sensitive wire names. Each one
// specialises RawValues with `names`: the wire names in declaration order.
template <typename Enum>
struct RawValues;

template <typename Enum>
constexpr std::string_view rawValue(Enum value) {
  return RawValues<Enum>::names[static_cast<std::size_t>(value)];
}

template <typename Enum>
constexpr std::optional<Enum> fromRawValue(std::string_view name) {
  const auto& names = RawValues<Enum>::names;
  for (std::size_t index = 0; index < names.size(); ++index) {
    if (names[index] == name) {
      return static_cast<Enum>(index);
    }
  }
  return std::nullopt;
}

// Every case, in declaration order.
template <typename Enum>
constexpr auto allCases() {
  std::array<Enum, RawValues<Enum>::names.size()> cases{};
  for (std::size_t index = 0; index < cases.size(); ++index) {
    cases[index] = static_cast<Enum>(index);
  }
  return cases;
}

} // namespace vemra
