#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vemra {

// The parsed command line: a command word, then pairs of "--name" and value.
struct Arguments {
  std::string command;
  std::map<std::string, std::string> options;

  // Takes the process arguments without the program path. Throws HelperError
  // with the usage text when there are none, or when a token is not an option
  // name followed by a value.
  explicit Arguments(const std::vector<std::string>& arguments);

  // The option's value; throws HelperError when it is absent or empty.
  std::string required(const std::string& name) const;

  // Absent when the option is absent; otherwise a whole number above zero, or
  // a thrown HelperError. (Named `integer` because `int` is a keyword.)
  std::optional<std::int64_t> integer(const std::string& name) const;
};

} // namespace vemra
