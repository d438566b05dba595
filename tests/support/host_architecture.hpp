#pragma once

#include <string>

namespace vemra::test {

// This machine's processor architecture by the names the helper reports for
// the one it was built for ("x86_64", "arm64"); tests build and run on the
// same machine.
std::string hostArchitecture();

} // namespace vemra::test
