#pragma once

#include <map>
#include <optional>
#include <string>

namespace vemra::test {

// Sets environment variables for a test, or for the children it starts, and
// puts back what each was when it goes.
class ScopedEnvironment {
public:
  ScopedEnvironment() = default;
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;
  ~ScopedEnvironment();

  // Absent unsets it.
  void set(const std::string& name, const std::optional<std::string>& value);

private:
  std::map<std::string, std::optional<std::string>> saved_;
};

} // namespace vemra::test
