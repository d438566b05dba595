#include "viewer/access_policy.hpp"

#include <gtest/gtest.h>

#include <set>

namespace vemra::viewer {
namespace {

constexpr const char* validToken = "00112233445566778899aabbccddeeff";

TEST(AccessPolicyTest, OnlyThePageOwnOriginUnderTheListeningHostWithTheTokenMayOpenAStream) {
  const AccessPolicy policy("127.0.0.1:8080", validToken);
  const std::string good = std::string("/stream?token=") + validToken;
  const struct {
    const char* host;
    const char* origin;
    std::string target;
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
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.host) + " " + c.origin + " " + c.target);
    EXPECT_EQ(policy.refuseUpgrade(c.host, c.origin, c.target), c.refusal);
  }
}

TEST(AccessPolicyTest, PlainRequestsAreCheckedForTheirHostOnly) {
  const AccessPolicy policy("[::1]:9000", validToken);
  EXPECT_EQ(policy.origin(), "http://[::1]:9000");
  EXPECT_EQ(policy.refuseRequest("[::1]:9000"), std::nullopt);
  EXPECT_EQ(policy.refuseRequest("localhost:9000"), "its Host is not [::1]:9000");
}

TEST(AccessPolicyTest, TokensAreNewEachTime) {
  std::set<std::string> tokens;
  for (int i = 0; i < 100; ++i) {
    const std::string token = AccessPolicy::newToken();
    EXPECT_EQ(token.size(), 32u);
    EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos);
    tokens.insert(token);
  }
  EXPECT_EQ(tokens.size(), 100u);
}

} // namespace
} // namespace vemra::viewer
