/*
 * Checks signalName over a table of common signals, plus 1000, a number without a name, which must
 * come back as its decimal digits.
 */
#include "os/signal_name.hpp"

#include <gtest/gtest.h>

#include <csignal>

namespace vemra::os {
namespace {

TEST(SignalNameTest, NamesASignalAsPeopleWriteItAndANamelessOneByItsNumber) {
  const struct {
    int signal;
    const char* name;
  } cases[] = {
      {SIGTERM, "SIGTERM"}, {SIGINT, "SIGINT"},   {SIGHUP, "SIGHUP"},
      {SIGKILL, "SIGKILL"}, {SIGSEGV, "SIGSEGV"}, {1000, "1000"},
  };
  for (const auto& c : cases) EXPECT_EQ(signalName(c.signal), c.name) << c.signal;
}

} // namespace
} // namespace vemra::os
