#include "viewer/log.hpp"

#include <string>
#include <unistd.h>

namespace vemra::viewer::Log {
namespace {

void line(std::string_view level, std::string_view message) {
  std::string text = "[vemra-sim-viewer] ";
  text.append(level).append(": ").append(message).push_back('\n');
  std::string_view rest = text;
  while (!rest.empty()) {
    const ssize_t written = ::write(STDERR_FILENO, rest.data(), rest.size());
    if (written <= 0) return; // a log that cannot be written is not worth failing for
    rest.remove_prefix(static_cast<std::size_t>(written));
  }
}

} // namespace

void info(std::string_view message) { line("info", message); }
void warn(std::string_view message) { line("warn", message); }
void error(std::string_view message) { line("error", message); }

} // namespace vemra::viewer::Log
