#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vemra::virtual_sim::UsKeyboardLayout {

inline constexpr std::uint32_t returnKey = 40;
inline constexpr std::uint32_t backspaceKey = 42;
inline constexpr std::uint32_t vKey = 25;
inline constexpr std::uint32_t leftShiftKey = 225;
inline constexpr std::uint32_t rightShiftKey = 229;
inline constexpr std::uint32_t leftCommandKey = 227;
inline constexpr std::uint32_t rightCommandKey = 231;

// The text a key types on a US layout, Shift held or not: letters (4..29),
// digits and their shifted symbols (30..39), Return as a line feed (40),
// Tab (43), Space (44) and punctuation (45..56; 50 types nothing). Absent
// for keys that type nothing.
std::optional<std::string> text(std::uint32_t usage, bool shift);

} // namespace vemra::virtual_sim::UsKeyboardLayout
