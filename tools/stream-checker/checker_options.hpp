#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vemra::checker {

// The command line was not understood; what() says why.
class UsageError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

struct PngRequest {
  std::size_t pictureIndex = 0; // among the decoded pictures, from 0
  std::string path;
};

struct CheckerOptions {
  std::string input; // a file, or "-" for standard input
  bool json = false;
  bool timing = false;
  bool help = false;
  std::vector<PngRequest> pngPictures;
  std::optional<std::string> pngLast;

  // Reads the arguments after the program name. Throws UsageError.
  static CheckerOptions parse(std::span<const std::string_view> arguments);
};

extern const char* const checkerUsage;

} // namespace vemra::checker
