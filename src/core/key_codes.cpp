/*
 * Translates each listed key to its HID usage through a switch, with Enter as the result for a
 * value outside the cases.
 */
#include "core/key_codes.hpp"

namespace vemra::KeyCodes {

std::uint32_t code(Key key) {
  switch (key) {
  case Key::enter: return enter;
  case Key::backspace: return backspace;
  case Key::tab: return tab;
  case Key::escape: return escape;
  case Key::up: return up;
  case Key::down: return down;
  case Key::left: return left;
  case Key::right: return right;
  }
  return enter;
}

} // namespace vemra::KeyCodes
