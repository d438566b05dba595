/*
 * Puts AccessPolicy through what a client sends: the Host, Origin and target of an upgrade, and
 * the Host alone of a plain request. Each policy is built from a listening address, a port and a
 * token, and in one case a fourth argument that turns its origin to https. A refusal is an
 * optional text: nullopt lets the request pass. The texts are compared whole, so rewording one
 * fails these tests. newToken is checked apart, without a policy.
 */
#include "viewer/access_policy.hpp"

#include <gtest/gtest.h>

#include <set>

namespace vemra::viewer {
namespace {

// 32 lowercase hex digits, the shape the last test demands of newToken. It contains letters, so
// the upper-case row below really is a different string.
constexpr const char* validToken = "00112233445566778899aabbccddeeff";

// make_address throws on text that is no address, so a mistyped literal fails the test at once.
net::ip::address addressOf(const char* text) { return net::ip::make_address(text); }

// The evil.example:8080 row has a wrong Host and a wrong Origin and expects the Host's text, so
// the Host must be judged first. The rows with the right token under another path show that the
// token alone opens nothing.
TEST(AccessPolicyTest, OnlyThePageOwnOriginUnderTheListeningHostWithTheTokenMayOpenAStream) {
  const AccessPolicy policy(addressOf("127.0.0.1"), 8080, validToken);
  // One row appends "0" to this, giving 33 digits: a comparison that stopped after the token's own
  // length would accept it.
  const std::string good = std::string("/stream?token=") + validToken;
  const struct {
    const char* host;
    const char* origin;
    std::string target;
    // nullopt where the upgrade may go ahead, otherwise the exact text expected.
    std::optional<std::string> refusal;
  } cases[] = {
      {"127.0.0.1:8080", "http://127.0.0.1:8080", good, std::nullopt},
      {"127.0.0.1:8080", "http://127.0.0.1:8080", "/stream?a=1&token=" + std::string(validToken) + "&b=2",
       std::nullopt},
      {"localhost:8080", "http://127.0.0.1:8080", good, "its Host is not 127.0.0.1:8080"},
      {"evil.example:8080", "http://evil.example:8080", good, "its Host is not 127.0.0.1:8080"},
      {"127.0.0.1", "http://127.0.0.1:8080", good, "its Host is not 127.0.0.1:8080"},
      {"", "http://127.0.0.1:8080", good, "its Host is not 127.0.0.1:8080"},
      {"127.0.0.1:8080", "http://evil.example", good, "its Origin is not http://127.0.0.1:8080"},
      {"127.0.0.1:8080", "https://127.0.0.1:8080", good, "its Origin is not http://127.0.0.1:8080"},
      {"127.0.0.1:8080", "null", good, "its Origin is not http://127.0.0.1:8080"},
      {"127.0.0.1:8080", "", good, "its Origin is not http://127.0.0.1:8080"},
      {"127.0.0.1:8080", "http://127.0.0.1:8080", "/stream", "it carries no access token"},
      {"127.0.0.1:8080", "http://127.0.0.1:8080", "/stream?token=", "its access token is wrong"},
      {"127.0.0.1:8080", "http://127.0.0.1:8080", "/stream?tokens=" + std::string(validToken),
       "it carries no access token"},
      {"127.0.0.1:8080", "http://127.0.0.1:8080", good + "0", "its access token is wrong"},
      {"127.0.0.1:8080", "http://127.0.0.1:8080", "/stream?token=00112233445566778899AABBCCDDEEFF",
       "its access token is wrong"},
      {"127.0.0.1:8080", "http://127.0.0.1:8080", "/?token=" + std::string(validToken), "it does not ask for /stream"},
      {"127.0.0.1:8080", "http://127.0.0.1:8080", "/stream/x?token=" + std::string(validToken),
       "it does not ask for /stream"},
      // Wrong before its last digit, of the right length: a comparison of the
      // last digit alone would let it through.
      {"127.0.0.1:8080", "http://127.0.0.1:8080", "/stream?token=f0112233445566778899aabbccddeeff",
       "its access token is wrong"},
      {"127.0.0.1:8080", "http://127.0.0.1:8080", "/stream?token=00112233445566778899aabbccddeefe",
       "its access token is wrong"},
      // The Origin as a prefix of another, and other near misses.
      {"127.0.0.1:8080", "http://127.0.0.1:80801", good, "its Origin is not http://127.0.0.1:8080"},
      {"127.0.0.1:8080", "http://127.0.0.1:8080/", good, "its Origin is not http://127.0.0.1:8080"},
      {"127.0.0.1:8080", "http://127.0.0.1:8080.evil.example", good, "its Origin is not http://127.0.0.1:8080"},
      {"127.0.0.1:8080", "http://127.0.0.1:08080", good, "its Origin is not http://127.0.0.1:8080"},
      {"127.0.0.1:8080", "http://127.0.0.1", good, "its Origin is not http://127.0.0.1:8080"},
      {"127.0.0.1:80801", "http://127.0.0.1:8080", good, "its Host is not 127.0.0.1:8080"},
      {"127.0.0.1:8080 ", "http://127.0.0.1:8080", good, "its Host is not 127.0.0.1:8080"},
      {"127.0.0.1:", "http://127.0.0.1:8080", good, "its Host is not 127.0.0.1:8080"},
      {"127.1:8080", "http://127.0.0.1:8080", good, "its Host is not 127.0.0.1:8080"},
      {"[::ffff:7f00:1]:8080", "http://127.0.0.1:8080", good, "its Host is not 127.0.0.1:8080"},
  };
  for (const auto& c : cases) {
    // The rows share one EXPECT, whose line number cannot tell which of them failed.
    SCOPED_TRACE(std::string(c.host) + " " + c.origin + " " + c.target);
    EXPECT_EQ(policy.refuseUpgrade(c.host, c.origin, c.target), c.refusal);
  }
}

// A browser leaves out the scheme's default port and writes an IPv6
// address in its canonical form: what it means is compared, still exactly.
TEST(AccessPolicyTest, HostAndOriginAreComparedAsTheAddressAndPortTheyName) {
  const std::string good = std::string("/stream?token=") + validToken;
  const AccessPolicy port80(addressOf("127.0.0.1"), 80, validToken);
  EXPECT_EQ(port80.refuseUpgrade("127.0.0.1", "http://127.0.0.1", good), std::nullopt);
  EXPECT_EQ(port80.refuseUpgrade("127.0.0.1:80", "http://127.0.0.1:80", good), std::nullopt);
  EXPECT_EQ(port80.refuseUpgrade("127.0.0.1:443", "http://127.0.0.1", good), "its Host is not 127.0.0.1:80");

  const AccessPolicy mapped(addressOf("::ffff:127.0.0.1"), 8080, validToken);
  EXPECT_EQ(mapped.refuseUpgrade("[::ffff:7f00:1]:8080", "http://[::ffff:7f00:1]:8080", good), std::nullopt);
  EXPECT_EQ(mapped.refuseUpgrade("[::FFFF:127.0.0.1]:8080", "http://[::ffff:127.0.0.1]:8080", good), std::nullopt);
  EXPECT_EQ(mapped.refuseUpgrade("127.0.0.1:8080", "http://127.0.0.1:8080", good),
            "its Host is not [::ffff:127.0.0.1]:8080");

  const AccessPolicy v6(addressOf("::1"), 9000, validToken);
  EXPECT_EQ(v6.refuseUpgrade("[0:0::1]:9000", "http://[::1]:9000", good), std::nullopt);
  // A zone is refused even though the address before it is the right one.
  EXPECT_EQ(v6.refuseUpgrade("[::1%lo]:9000", "http://[::1]:9000", good), "its Host is not [::1]:9000");
  // Without brackets the port cannot be told from the address: ::1:9000 is a valid IPv6 address by
  // itself.
  EXPECT_EQ(v6.refuseUpgrade("::1:9000", "http://[::1]:9000", good), "its Host is not [::1]:9000");
  EXPECT_EQ(v6.refuseUpgrade("[::1]x:9000", "http://[::1]:9000", good), "its Host is not [::1]:9000");

  // With https the default port is 443, so the bare Host and Origin below pass, while origin()
  // still writes the port out.
  const AccessPolicy secure(addressOf("192.0.2.1"), 443, validToken, true);
  EXPECT_EQ(secure.origin(), "https://192.0.2.1:443");
  EXPECT_EQ(secure.refuseUpgrade("192.0.2.1", "https://192.0.2.1", good), std::nullopt);
  EXPECT_EQ(secure.refuseUpgrade("192.0.2.1", "http://192.0.2.1", good), "its Origin is not https://192.0.2.1:443");
  // The port is right here, which leaves the scheme as the only difference; in the check before,
  // the bare http origin also meant port 80.
  EXPECT_EQ(secure.refuseUpgrade("192.0.2.1", "http://192.0.2.1:443", good),
            "its Origin is not https://192.0.2.1:443");
}

TEST(AccessPolicyTest, PlainRequestsAreCheckedForTheirHostOnly) {
  const AccessPolicy policy(addressOf("::1"), 9000, validToken);
  EXPECT_EQ(policy.origin(), "http://[::1]:9000");
  EXPECT_EQ(policy.refuseRequest("[::1]:9000"), std::nullopt);
  // localhost often resolves to ::1, yet the name is refused: it has to be the address itself.
  EXPECT_EQ(policy.refuseRequest("localhost:9000"), "its Host is not [::1]:9000");
}

TEST(AccessPolicyTest, TokensAreNewEachTime) {
  std::set<std::string> tokens;
  for (int i = 0; i < 100; ++i) {
    const std::string token = AccessPolicy::newToken();
    EXPECT_EQ(token.size(), 32u);
    // npos means that no character outside this alphabet was found. Such a token can stand in a
    // query without percent-encoding.
    EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos);
    tokens.insert(token);
  }
  // A set keeps equal strings once, so 100 entries are left only if no two tokens were the same.
  EXPECT_EQ(tokens.size(), 100u);
}

} // namespace
} // namespace vemra::viewer
