/*
 * Changes the environment of the whole process, and its destructor undoes that from values saved
 * by name.
 */
#include "support/scoped_environment.hpp"

#include <cstdlib>

namespace vemra::test {
namespace {

void put(const std::string& name, const std::optional<std::string>& value) {
  if (value)
    ::setenv(name.c_str(), value->c_str(), 1);
  else
    ::unsetenv(name.c_str());
}

} // namespace

ScopedEnvironment::~ScopedEnvironment() {
  for (const auto& [name, value] : saved_) put(name, value);
}

void ScopedEnvironment::set(const std::string& name, const std::optional<std::string>& value) {
  // Only the first set of a name saves: after A, B, C the destructor restores A, not B.
  if (!saved_.contains(name)) {
    const char* old = std::getenv(name.c_str());
    saved_[name] = old != nullptr ? std::optional<std::string>(old) : std::nullopt;
  }
  put(name, value);
}

} // namespace vemra::test
