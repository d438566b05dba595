/*
 * Writes an executable shell script into a fresh temporary folder and removes that folder, with
 * whatever the script left there, on destruction.
 */
#include "support/fake_helper.hpp"

#include <fstream>
#include <stdexcept>
#include <stdlib.h>

namespace vemra::test {

FakeHelper::FakeHelper(const std::string& body) {
  std::string pattern = (std::filesystem::temp_directory_path() / "vemra-helper-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a temporary folder");
  folder_ = pattern;
  std::ofstream(path()) << "#!/bin/sh\n" << body << "\n";
  std::filesystem::permissions(path(), std::filesystem::perms::owner_all);
}

FakeHelper::~FakeHelper() {
  // With an error_code, a failed removal is not thrown out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

} // namespace vemra::test
