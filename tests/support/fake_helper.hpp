#pragma once

#include <filesystem>
#include <string>

namespace vemra::test {

// A stand-in for vemra-sim-helper: a shell script (its `body` after the
// "#!/bin/sh" line) in a temporary folder of its own, removed at the end.
class FakeHelper {
public:
  explicit FakeHelper(const std::string& body);
  ~FakeHelper();
  FakeHelper(const FakeHelper&) = delete;
  FakeHelper& operator=(const FakeHelper&) = delete;

  std::string path() const { return (folder_ / "helper").string(); }
  // A file beside the script, for it to write to.
  std::filesystem::path runs() const { return folder_ / "runs"; }

private:
  std::filesystem::path folder_;
};

} // namespace vemra::test
