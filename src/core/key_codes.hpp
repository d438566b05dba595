#pragma once

#include "core/input_command.hpp"

#include <cstdint>

// USB HID usage IDs of the Keyboard/Keypad page (0x07) that input needs.
namespace vemra::KeyCodes {

inline constexpr std::uint32_t enter = 40;
inline constexpr std::uint32_t escape = 41;
inline constexpr std::uint32_t backspace = 42;
inline constexpr std::uint32_t tab = 43;
inline constexpr std::uint32_t right = 79;
inline constexpr std::uint32_t left = 80;
inline constexpr std::uint32_t down = 81;
inline constexpr std::uint32_t up = 82;
inline constexpr std::uint32_t leftShift = 225;
inline constexpr std::uint32_t leftCommand = 227;
inline constexpr std::uint32_t v = 25;

std::uint32_t code(Key key);

} // namespace vemra::KeyCodes
