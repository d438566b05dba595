#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vemra {

// One HID key press, with Left Shift held around it when `shift` is set.
struct KeyStroke {
  std::uint32_t code = 0;
  bool shift = false;
  bool operator==(const KeyStroke&) const = default;
};

// Which characters a US keyboard layout can type, and how a text splits into
// typed and pasted runs. Characters are grapheme clusters.
namespace Keymap {

// A run of characters typed as key strokes.
struct Keys {
  std::vector<KeyStroke> strokes;
  bool operator==(const Keys&) const = default;
};

// A run of characters entered through the pasteboard.
struct Paste {
  std::string text;
  bool operator==(const Paste&) const = default;
};

using Segment = std::variant<Keys, Paste>;

// The white-space and punctuation strokes (36 of them), indexed by ASCII code;
// built once, on first use, from any thread.
using SymbolTable = std::array<std::optional<KeyStroke>, 128>;
const SymbolTable& symbols();

// The stroke that types one character, or absent when it cannot be typed.
std::optional<KeyStroke> stroke(std::string_view character);

// Alternating Keys and Paste runs, never empty, that join back to the text.
// A byte of malformed UTF-8 is a character of its own, and is pasted.
std::vector<Segment> segments(std::string_view text);

} // namespace Keymap

} // namespace vemra
