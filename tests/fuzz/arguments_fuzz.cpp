// Splits the input at NUL bytes into an argument list and parses it.
#include "helper/arguments.hpp"
#include "helper/helper_error.hpp"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

using namespace vemra;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> arguments;
  std::string current;
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      arguments.push_back(current);
      current.clear();
    } else {
      current.push_back(static_cast<char>(data[i]));
    }
  }
  if (size > 0) arguments.push_back(current);

  try {
    const Arguments parsed(arguments);
    // Every option came from a "--" token followed by its value.
    if (arguments.size() % 2 != 1 || parsed.command != arguments[0]) std::abort();
    for (const auto& [name, value] : parsed.options) {
      try {
        if (const auto number = parsed.integer(name); !number || *number <= 0) std::abort();
      } catch (const HelperError&) {}
      try {
        if (parsed.required(name) != value || value.empty()) std::abort();
      } catch (const HelperError&) {
        if (!value.empty()) std::abort();
      }
    }
  } catch (const HelperError&) {}
  return 0;
}
