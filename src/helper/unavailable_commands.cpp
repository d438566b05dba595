// The commands that this build does not carry yet. Each fails clearly so that
// a caller never takes the missing command for a success.
#include "helper/commands.hpp"
#include "helper/helper_error.hpp"

#include <string>

namespace vemra {
namespace {

[[noreturn]] void unavailable(const std::string& command) {
  throw HelperError("The " + command + " command is not available in this build.");
}

} // namespace

void screenshot(const Arguments&) { unavailable("screenshot"); }
int probe(const Arguments&) { unavailable("probe"); }

} // namespace vemra
