#include "os/first_code.hpp"

#include <gtest/gtest.h>

namespace {

// Constant-initialised, so they hold their values before any code runs.
int argumentsSeen = -1;
bool firstCodeRan = false;

void markFirstCode(int argc, char**, char**) {
  argumentsSeen = argc;
  firstCodeRan = true;
}
VEMRA_OS_FIRST_CODE(markFirstCode);

// Dynamically initialised: a constructor as every library's are.
const bool seenByConstructor = [] { return firstCodeRan; }();

TEST(FirstCodeTest, RunsWithTheProgramsArgumentsBeforeAnyConstructor) {
  EXPECT_TRUE(seenByConstructor);
  EXPECT_GE(argumentsSeen, 1);
}

} // namespace
