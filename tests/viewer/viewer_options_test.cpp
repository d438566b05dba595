/*
 * Feeds argument lists to the option parser and checks either the fields it fills or the exact
 * reason it gives for refusing. Refusals are turned into strings, with an empty string for an
 * accepted list, so one comparison covers both outcomes. The cases cover the rules that tie
 * options together, the defaults, and the arguments handed on to the helper.
 */
#include "viewer/viewer_options.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vemra::viewer {
namespace {

// Only OptionsError becomes text; another exception type escapes and fails the calling test.
std::string errorOf(const std::vector<std::string>& arguments) {
  try {
    ViewerOptions::parse(arguments);
  } catch (const OptionsError& error) {
    return error.what();
  }
  return "";
}

TEST(ViewerOptionsTest, BeyondLoopbackItServesTlsOrPlainHttpOnlyWhenToldToAndSaysSo) {
  const std::string why = errorOf({"--udid", "U", "--address", "192.0.2.7"});
  EXPECT_NE(why.find("--tls-cert <file>"), std::string::npos) << why;
  EXPECT_NE(why.find("--tls-key <file>"), std::string::npos) << why;
  EXPECT_NE(why.find("--insecure-http"), std::string::npos) << why;
  EXPECT_NE(errorOf({"--udid", "U", "--address", "::ffff:192.0.2.7"}), "");
  EXPECT_NE(errorOf({"--udid", "U", "--address", "2001:db8::1"}), "");

  for (const char* loopback : {"127.0.0.1", "127.0.0.2", "::1", "::ffff:127.0.0.1"}) {
    EXPECT_EQ(errorOf({"--udid", "U", "--address", loopback}), "") << loopback;
  }
  const ViewerOptions secure =
      ViewerOptions::parse({"--udid", "U", "--address", "192.0.2.7", "--tls-cert", "c.pem", "--tls-key", "k.pem"});
  EXPECT_TRUE(secure.secure());
  EXPECT_EQ(*secure.tlsCert, "c.pem");
  EXPECT_EQ(*secure.tlsKey, "k.pem");
  const ViewerOptions insecure = ViewerOptions::parse({"--udid", "U", "--address", "192.0.2.7", "--insecure-http"});
  EXPECT_FALSE(insecure.secure());
  EXPECT_TRUE(insecure.insecureHttp);

  // No --address is given, so half a pair is refused even where plain HTTP would be accepted.
  EXPECT_EQ(errorOf({"--udid", "U", "--tls-cert", "c.pem"}),
            "--tls-cert <file> and --tls-key <file> go together: give both, or neither.");
  EXPECT_EQ(errorOf({"--udid", "U", "--tls-key", "k.pem"}),
            "--tls-cert <file> and --tls-key <file> go together: give both, or neither.");
  // TLS and plain HTTP contradict each other, so neither silently wins.
  EXPECT_NE(errorOf({"--udid", "U", "--tls-cert", "c", "--tls-key", "k", "--insecure-http"}), "");
}

TEST(ViewerOptionsTest, MaxPagesIsAWholeNumberAndFourByDefault) {
  EXPECT_EQ(ViewerOptions::parse({"--udid", "U"}).maxPages, 4);
  EXPECT_EQ(ViewerOptions::parse({"--udid", "U", "--max-pages", "1"}).maxPages, 1);
  EXPECT_EQ(errorOf({"--udid", "U", "--max-pages", "0"}),
            "--max-pages must be a whole number from 1 to 1000, not \"0\".");
}

TEST(ViewerOptionsTest, WithoutUdidTheHelperIsToldNoneAndAnEmptyOneIsRefused) {
  EXPECT_EQ(ViewerOptions::parse({"--fps", "30"}).helperArguments(),
            (std::vector<std::string>{"stream", "--fps", "30"}));
  EXPECT_EQ(ViewerOptions::parse({"--udid", "U"}).helperArguments(),
            (std::vector<std::string>{"stream", "--udid", "U"}));
  // An empty value is an error, not the same as leaving the option out, which would widen the
  // viewer to every simulator.
  EXPECT_EQ(errorOf({"--udid", ""}), "--udid must name a simulator; leave it out to list them all.");
}

TEST(ViewerOptionsTest, RecordLimitIsBytesWithBinaryMultiplesAndTwoGibibytesByDefault) {
  EXPECT_EQ(ViewerOptions::parse({"--udid", "U"}).recordLimit, 2ull << 30);
  // 3G is 3 * 2^30 = 3221225472, which no longer fits a signed 32-bit number.
  const std::vector<std::pair<std::string, std::uint64_t>> limits{
      {"1", 1}, {"100K", 100ull << 10}, {"512M", 512ull << 20}, {"3G", 3ull << 30}};
  for (const auto& [text, bytes] : limits) {
    EXPECT_EQ(ViewerOptions::parse({"--udid", "U", "--record-limit", text}).recordLimit, bytes) << text;
  }
  // The last value is above 2^64 - 1 = 18446744073709551615, so it must be refused rather than
  // wrap round to some smaller limit; "K" has a unit but no digits.
  for (const char* bad : {"0", "", "K", "12T", "1.5G", "-1", "99999999999999999999"}) {
    EXPECT_EQ(errorOf({"--udid", "U", "--record-limit", bad}),
              std::string("--record-limit must be a whole number of bytes above 0, with K, M or G after it for KiB, "
                          "MiB or GiB, not \"") +
                  bad + "\".")
        << bad;
  }
}

TEST(ViewerOptionsTest, RecordDirIsUnderTheUsersCacheByDefault) {
  EXPECT_EQ(ViewerOptions::parse({"--udid", "U", "--record-dir", "rec"}).recordDir, "rec");
  // Just the ending is compared, as what comes before it depends on the user's environment.
  EXPECT_TRUE(ViewerOptions::parse({"--udid", "U"}).recordDir.ends_with("/vemra-sim-viewer/recordings"));
}

} // namespace
} // namespace vemra::viewer
