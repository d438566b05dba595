/*
 * Decides for each character whether a key stroke can type it, and cuts a text into runs on that
 * basis. Letters and digits are computed from their ASCII codes, while other characters come from
 * a table that is filled on first use and then only read. The splitter asks stroke about each
 * grapheme cluster and closes the open run whenever the answer changes between typable and not.
 */
#include "core/keymap.hpp"

#include "core/graphemes.hpp"
#include "core/key_codes.hpp"

#include <cstddef>

namespace vemra::Keymap {

namespace {

SymbolTable buildSymbols() {
  SymbolTable table{};
  const auto add = [&table](char character, std::uint32_t code, bool shift) {
    table[static_cast<unsigned char>(character)] = KeyStroke{code, shift};
  };
  add('\n', KeyCodes::enter, false);
  add('\r', KeyCodes::enter, false);
  add('\t', KeyCodes::tab, false);
  add(' ', 44, false);

  // The shifted digit row, "1" (30) to "0" (39).
  const std::string_view shiftedDigits = "!@#$%^&*()";
  // The position in the string gives the code: "!" at 0 is 30 and ")" at 9 is 39.
  for (std::size_t index = 0; index < shiftedDigits.size(); ++index) {
    add(shiftedDigits[index], 30 + static_cast<std::uint32_t>(index), true);
  }

  struct SymbolKey {
    std::uint32_t code;
    char unshifted;
    char shifted;
  };
  // 50 is the non-US "#" key, which a US layout does not have.
  constexpr std::array<SymbolKey, 11> symbolKeys{{{45, '-', '_'},
                                                  {46, '=', '+'},
                                                  {47, '[', '{'},
                                                  {48, ']', '}'},
                                                  {49, '\\', '|'},
                                                  {51, ';', ':'},
                                                  {52, '\'', '"'},
                                                  {53, '`', '~'},
                                                  {54, ',', '<'},
                                                  {55, '.', '>'},
                                                  {56, '/', '?'}}};
  for (const SymbolKey& key : symbolKeys) {
    add(key.unshifted, key.code, false);
    add(key.shifted, key.code, true);
  }
  return table;
}

} // namespace

const SymbolTable& symbols() {
  static const SymbolTable table = buildSymbols();
  return table;
}

std::optional<KeyStroke> stroke(std::string_view character) {
  // A carriage return and line feed form one grapheme cluster, so the pair presses Enter once.
  if (character == "\r\n") {
    return KeyStroke{KeyCodes::enter, false};
  }
  // Any scalar above 127 takes more than one byte, as does any longer character.
  if (character.size() != 1) {
    return std::nullopt;
  }
  const auto scalar = static_cast<unsigned char>(character.front());
  if (scalar >= 'a' && scalar <= 'z') {
    // Letter codes run from 4 to 29: "a" is 97 - 93 = 4, and "A" below is 65 - 61 = 4 with shift.
    return KeyStroke{scalar - 93u, false};
  }
  if (scalar >= 'A' && scalar <= 'Z') {
    return KeyStroke{scalar - 61u, true};
  }
  if (scalar >= '1' && scalar <= '9') {
    return KeyStroke{scalar - 19u, false};
  }
  // Zero needs its own case because its key follows "9" (57 - 19 = 38), while in ASCII it precedes
  // "1".
  if (scalar == '0') {
    return KeyStroke{39, false};
  }
  // A lone byte above 127 is malformed UTF-8: not typable.
  return scalar < symbols().size() ? symbols()[scalar] : std::nullopt;
}

// For "aéb", "a" opens a key run and sets the paste range to 1..1. The two-byte "é" closes that
// run and extends the range to 1..3, and "b" then emits those bytes as a paste. An empty text
// gives no segments.
std::vector<Segment> segments(std::string_view text) {
  std::vector<Segment> result;
  std::vector<KeyStroke> strokes;
  // Pasted characters are contiguous in the text, so a paste run is a range of it.
  std::size_t pasteBegin = 0;
  std::size_t pasteEnd = 0;
  std::size_t offset = 0;
  for (std::string_view character : Graphemes::Characters(text)) {
    if (const auto typed = stroke(character)) {
      if (pasteEnd > pasteBegin) {
        result.emplace_back(Paste{std::string(text.substr(pasteBegin, pasteEnd - pasteBegin))});
      }
      strokes.push_back(*typed);
      // An empty range placed just after this character lets the next paste run start at the right
      // byte.
      pasteBegin = pasteEnd = offset + character.size();
    } else {
      if (!strokes.empty()) {
        result.emplace_back(Keys{std::move(strokes)});
        // A moved-from vector has no guaranteed content, so it is cleared before it collects the
        // next run.
        strokes.clear();
      }
      pasteEnd = offset + character.size();
    }
    offset += character.size();
  }
  // At most one of the two runs is still open here, so the order of these checks does not affect
  // the result.
  if (!strokes.empty()) {
    result.emplace_back(Keys{std::move(strokes)});
  }
  if (pasteEnd > pasteBegin) {
    result.emplace_back(Paste{std::string(text.substr(pasteBegin, pasteEnd - pasteBegin))});
  }
  return result;
}

} // namespace vemra::Keymap
