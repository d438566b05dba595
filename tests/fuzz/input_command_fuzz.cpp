// Arbitrary bytes as one input line: parse returns a command or throws
// ParseError. Any other exception escapes, so the fuzzer reports it.
#include "core/input_command.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

bool isUnit(double value) { return value >= 0 && value <= 1; }

void check(bool condition) {
  if (!condition) {
    std::abort();
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  try {
    const vemra::InputCommand command = vemra::InputCommand::parse(line);
    if (const auto* touch = std::get_if<vemra::InputCommand::Touch>(&command.value)) {
      check(isUnit(touch->x) && isUnit(touch->y));
      check(!touch->second || (isUnit(touch->second->x) && isUnit(touch->second->y)));
    } else if (const auto* text = std::get_if<vemra::InputCommand::Text>(&command.value)) {
      check(text->text.size() <= size);
    }
  } catch (const vemra::ParseError&) {}
  return 0;
}
