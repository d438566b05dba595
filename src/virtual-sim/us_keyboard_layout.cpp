/*
 * Turns a key's usage number and the Shift state into the character it types, by trying contiguous
 * ranges that index from their first usage. Usage 25 without Shift is 'a' + 21, which is "v".
 */
#include "virtual-sim/us_keyboard_layout.hpp"

namespace vemra::virtual_sim::UsKeyboardLayout {

std::optional<std::string> text(std::uint32_t usage, bool shift) {
  if (usage >= 4 && usage <= 29) return std::string(1, static_cast<char>((shift ? 'A' : 'a') + (usage - 4)));
  if (usage >= 30 && usage <= 39) {
    const std::size_t i = usage - 30;
    return std::string(1, shift ? "!@#$%^&*()"[i] : "1234567890"[i]);
  }
  // These three type the same character whether Shift is held or not.
  switch (usage) {
  case returnKey: return "\n";
  case 43: return "\t";
  case 44: return " ";
  default: break;
  }
  if (usage >= 45 && usage <= 56 && usage != 50) {
    const std::size_t i = usage - 45;
    // Index 5 is usage 50 (non-US #), which a US layout does not have.
    return std::string(1, shift ? "_+{}|?:\"~<>?"[i] : "-=[]\\?;'`,./"[i]);
  }
  return std::nullopt;
}

} // namespace vemra::virtual_sim::UsKeyboardLayout
