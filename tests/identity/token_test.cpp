// Access tokens against a real Redis: issue, verify, refuse, revoke.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <thread>

#include "tests/identity/identity_env.h"
#include "tests/support/eventually.h"
#include "tests/support/manual_clock.h"
#include "tests/support/redis_pause.h"
#include "utility/ecode/ecode.h"
#include "utility/jwt/jwt.h"

namespace {

const std::string kKey = "0123456789abcdefghijklmnopqrstuvwxyzAB";  // 38 bytes, like the setting

std::int64_t Now() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// A token made by hand: any header and payload, signed by HMAC with `md` (null: no signature).
std::string Craft(const nlohmann::json& header, const nlohmann::json& payload,
                  const std::string& key = kKey, const EVP_MD* md = EVP_sha256()) {
  std::string input =
      jwt::Base64UrlEncode(header.dump()) + "." + jwt::Base64UrlEncode(payload.dump());
  std::string signature;
  if (md != nullptr) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> out{};
    unsigned int length = 0;
    HMAC(md, key.data(), static_cast<int>(key.size()),
         reinterpret_cast<const unsigned char*>(input.data()), input.size(), out.data(), &length);
    signature.assign(reinterpret_cast<const char*>(out.data()), length);
  }
  return input + "." + jwt::Base64UrlEncode(signature);
}

nlohmann::json Claims(std::int64_t id = 7, const std::string& role = "user") {
  const auto now = Now();
  return {{"user_id", id},    {"Role", role}, {"jti", "hand-made-" + std::to_string(now)},
          {"iss", "brimlet"}, {"nbf", now},   {"iat", now}};
}

// Lower-case 8-4-4-4-12 hex text with version 4 and the RFC 4122 variant.
bool IsUuid4(const std::string& s) {
  if (s.size() != 36) return false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    const char c = s[i];
    if (dash ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return s[14] == '4' && std::string_view("89ab").find(s[19]) != std::string_view::npos;
}

const nlohmann::json kHs256 = {{"alg", "HS256"}, {"typ", "JWT"}};

nlohmann::json Payload(const std::string& token) {
  const auto first = token.find('.');
  const auto second = token.find('.', first + 1);
  return nlohmann::json::parse(*jwt::Base64UrlDecode(token.substr(first + 1, second - first - 1)));
}

class TokenTest : public ::testing::Test {
 protected:
  fw::redis::Pool redis_{identity_test::RedisConfig()};
  jwt::Tokens tokens_{kKey, &redis_, 60};
};

void ExpectError(const fw::Result<jwt::TokenOut>& out, const fw::Error& want) {
  ASSERT_FALSE(out.has_value());
  EXPECT_EQ(out.error().code(), want.code()) << out.error().What();
  EXPECT_EQ(out.error().sub(), want.sub()) << out.error().What();
  EXPECT_TRUE(out.error().IsCoded());
}

TEST_F(TokenTest, IssuedTokenRoundTripsWithAndWithoutBearer) {
  auto token = tokens_.GenerateToken(42, "author");
  ASSERT_TRUE(token.has_value()) << token.error().What();
  for (const std::string& text : {*token, "Bearer " + *token}) {
    auto out = tokens_.ParseToken(text);
    ASSERT_TRUE(out.has_value()) << out.error().What();
    EXPECT_EQ(out->UserId, 42);
    EXPECT_EQ(out->Role, "author");
    EXPECT_EQ(out->JTI, Payload(*token)["jti"]);
  }
}

TEST_F(TokenTest, IssuedTokenHasExactlyTheClaimsAndTheHs256Header) {
  const auto before = Now();
  auto first = tokens_.GenerateToken(9, "admin");
  auto second = tokens_.GenerateToken(9, "admin");
  ASSERT_TRUE(first && second);

  const std::string header_part = first->substr(0, first->find('.'));
  EXPECT_EQ(nlohmann::json::parse(*jwt::Base64UrlDecode(header_part)), kHs256);
  EXPECT_EQ(first->find('='), std::string::npos);  // no padding anywhere

  const auto payload = Payload(*first);
  std::vector<std::string> keys;
  for (const auto& [k, v] : payload.items()) keys.push_back(k);
  std::sort(keys.begin(), keys.end());
  EXPECT_EQ(keys, (std::vector<std::string>{"Role", "exp", "iat", "iss", "jti", "nbf", "user_id"}));
  EXPECT_EQ(payload["user_id"], 9);
  EXPECT_EQ(payload["Role"], "admin");
  EXPECT_EQ(payload["iss"], "brimlet");
  EXPECT_EQ(payload["nbf"], payload["iat"]);
  // The lifetime defaults to the revocation entry's (60 s here).
  EXPECT_EQ(payload["exp"].get<std::int64_t>(), payload["iat"].get<std::int64_t>() + 60);
  EXPECT_GE(payload["iat"].get<std::int64_t>(), before);
  EXPECT_TRUE(IsUuid4(payload["jti"].get<std::string>())) << payload["jti"];
  EXPECT_NE(payload["jti"], Payload(*second)["jti"]);
}

TEST_F(TokenTest, RefusedTokens) {
  const auto parse_failed = ecode::Fail.Sub("token_parse_failed");
  const auto invalid = ecode::InvalidOperation.Sub("invalid_token");
  auto issued = *tokens_.GenerateToken(5, "user");
  // One character of the payload changed (the signature stays).
  std::string tampered = issued;
  const auto payload_at = tampered.find('.') + 3;
  tampered[payload_at] = tampered[payload_at] == 'A' ? 'B' : 'A';

  // The last signature character with one of its two unused low bits set (a 32-byte HMAC
  // leaves two): the same bytes under another spelling.
  constexpr std::string_view kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string respelled = issued;
  respelled.back() = kAlphabet[kAlphabet.find(respelled.back()) | 1];

  auto with = [](nlohmann::json claims, const char* key, nlohmann::json value) {
    claims[key] = std::move(value);
    return claims;
  };
  struct Case {
    const char* name;
    std::string text;
    fw::Error want;
  };
  const Case cases[] = {
      {"empty", "", parse_failed},
      {"Bearer alone", "Bearer ", parse_failed},
      {"not three parts", "abc.def", parse_failed},
      {"four parts", issued + ".x", parse_failed},
      {"not base64url", "a$b.c$d.e$f", parse_failed},
      {"tampered payload", tampered, parse_failed},
      {"respelled signature", respelled, parse_failed},
      {"other key", Craft(kHs256, Claims(), "another-key-of-thirty-eight-bytes-long"),
       parse_failed},
      {"alg none", Craft({{"alg", "none"}, {"typ", "JWT"}}, Claims(), kKey, nullptr), parse_failed},
      {"alg none signed", Craft({{"alg", "none"}}, Claims()), parse_failed},
      {"RS256 header", Craft({{"alg", "RS256"}, {"typ", "JWT"}}, Claims()), parse_failed},
      {"no alg", Craft({{"typ", "JWT"}}, Claims()), parse_failed},
      {"header not JSON", jwt::Base64UrlEncode("{") + "." + jwt::Base64UrlEncode("{}") + ".x",
       parse_failed},
      {"future nbf", Craft(kHs256, with(Claims(), "nbf", Now() + 3600)), parse_failed},
      {"past exp", Craft(kHs256, with(Claims(), "exp", Now() - 10)),
       ecode::Expire.Sub("token_expired")},
      {"user_id text", Craft(kHs256, with(Claims(), "user_id", "7")), invalid},
      {"user_id fraction", Craft(kHs256, with(Claims(), "user_id", 7.5)), invalid},
      {"Role number", Craft(kHs256, with(Claims(), "Role", 3)), invalid},
      {"jti object", Craft(kHs256, with(Claims(), "jti", nlohmann::json::object())), invalid},
      {"payload array", Craft(kHs256, nlohmann::json::array({1, 2})), invalid},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectError(tokens_.ParseToken(c.text), c.want);
  }
}

TEST_F(TokenTest, AcceptedHandMadeTokens) {
  auto with = [](nlohmann::json claims, const char* key, nlohmann::json value) {
    claims[key] = std::move(value);
    return claims;
  };
  struct Case {
    const char* name;
    std::string text;
    std::int64_t id;
  };
  const Case cases[] = {
      // The header names the algorithm; any HMAC of the same key verifies.
      {"HS512", Craft({{"alg", "HS512"}, {"typ", "JWT"}}, Claims(11), kKey, EVP_sha512()), 11},
      {"HS384", Craft({{"alg", "HS384"}}, Claims(12), kKey, EVP_sha384()), 12},
      {"future exp", Craft(kHs256, with(Claims(13), "exp", Now() + 3600)), 13},
      {"past nbf", Craft(kHs256, with(Claims(14), "nbf", Now() - 3600)), 14},
      {"no claim is required", Craft(kHs256, nlohmann::json::object()), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto out = tokens_.ParseToken(c.text);
    ASSERT_TRUE(out.has_value()) << out.error().What();
    EXPECT_EQ(out->UserId, c.id);
  }
}

TEST_F(TokenTest, RevokedTokenIsRefusedAndOthersStayUsable) {
  auto first = *tokens_.GenerateToken(3, "user");
  auto second = *tokens_.GenerateToken(3, "user");
  const auto jti = tokens_.ParseToken(first)->JTI;
  EXPECT_FALSE(tokens_.IsBlacklist(jti).value_or(true));

  tokens_.Revoke(jti);

  EXPECT_TRUE(tokens_.IsBlacklist(jti).value_or(false));
  ExpectError(tokens_.ParseToken("Bearer " + first), ecode::InvalidOperation.Sub("token_expired"));
  EXPECT_TRUE(tokens_.ParseToken(second).has_value());
}

// A token ends `lifetime` seconds after its issue (then code 8), and never outlives the
// revocation entry a logout writes: a longer lifetime is lowered to the entry's.
TEST_F(TokenTest, IssuedTokensEndAfterTheirLifetime) {
  // Issued at the start of a second: the token lives until the next one begins.
  test_support::ManualClock clock(
      std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()));
  const jwt::Tokens short_lived(kKey, &redis_, 60, 1, clock.Wall());
  const jwt::Tokens any_verifier(kKey, &redis_, 60, 0, clock.Wall());
  auto token = *short_lived.GenerateToken(31, "user");
  EXPECT_EQ(Payload(token)["exp"].get<std::int64_t>(),
            Payload(token)["iat"].get<std::int64_t>() + 1);
  EXPECT_TRUE(short_lived.ParseToken(token).has_value());
  clock.Advance(std::chrono::milliseconds(999));
  EXPECT_TRUE(any_verifier.ParseToken(token).has_value());
  clock.Advance(std::chrono::seconds(1));
  ExpectError(short_lived.ParseToken(token), ecode::Expire.Sub("token_expired"));
  ExpectError(any_verifier.ParseToken(token), ecode::Expire.Sub("token_expired"));

  const jwt::Tokens too_long(kKey, &redis_, 60, 3600);
  EXPECT_EQ(too_long.lifetime_s(), 60);
  auto capped = *too_long.GenerateToken(31, "user");
  EXPECT_EQ(Payload(capped)["exp"].get<std::int64_t>(),
            Payload(capped)["iat"].get<std::int64_t>() + 60);
}

// Revoking an account refuses every token of it issued up to that second, whichever server
// issued it; other accounts, and an administrator with the same number, are not touched; a token
// issued afterwards is accepted.
TEST_F(TokenTest, RevokingAnAccountEndsItsEarlierTokens) {
  const std::int64_t id = 400000 + Now() % 100000;  // an account no other run revoked
  auto reader = *tokens_.GenerateToken(id, "user");
  auto author = *tokens_.GenerateToken(id, "author");
  auto other = *tokens_.GenerateToken(id + 1, "user");
  auto admin = *tokens_.GenerateToken(id, "admin");
  ASSERT_TRUE(tokens_.RevokeAllOf(id, "user").has_value());

  const jwt::Tokens elsewhere(kKey, &redis_, 60);
  for (const std::string& token : {reader, author}) {
    ExpectError(tokens_.ParseToken(token), ecode::InvalidOperation.Sub("token_expired"));
    ExpectError(elsewhere.ParseToken(token), ecode::InvalidOperation.Sub("token_expired"));
  }
  EXPECT_TRUE(tokens_.ParseToken(other).has_value());
  EXPECT_TRUE(tokens_.ParseToken(admin).has_value());
  auto later = [&](nlohmann::json claims) {
    claims["user_id"] = id;
    claims["iat"] = Now() + 5;
    return Craft(kHs256, claims);
  };
  EXPECT_TRUE(tokens_.ParseToken(later(Claims())).has_value());
  // A token without an issue time cannot be shown to come after the revocation.
  auto undated = Claims();
  undated["user_id"] = id;
  undated.erase("iat");
  ExpectError(tokens_.ParseToken(Craft(kHs256, undated)),
              ecode::InvalidOperation.Sub("token_expired"));
}

// Stops and restarts the test Redis through REDIS_STOP_CMD / REDIS_START_CMD.
TEST_F(TokenTest, RedisOutageFailsTokensAndServiceResumesAfterRestart) {
  const std::string stop = identity_test::Env("REDIS_STOP_CMD");
  const std::string start = identity_test::Env("REDIS_START_CMD");
  if (stop.empty() || start.empty()) GTEST_SKIP() << "REDIS_STOP_CMD / REDIS_START_CMD not set";
  auto token = *tokens_.GenerateToken(8, "user");
  ASSERT_TRUE(tokens_.ParseToken(token).has_value());  // the pool now holds a live context

  ASSERT_EQ(std::system(stop.c_str()), 0);
  ExpectError(tokens_.ParseToken(token), ecode::Fail.Sub("token_parse_failed"));
  tokens_.Revoke("while-redis-is-down");  // logged, never fails the caller

  ASSERT_EQ(std::system(start.c_str()), 0);
  fw::redis::Pool probe(identity_test::RedisConfig());
  ASSERT_TRUE(test_support::Eventually([&] { return probe.Ping().has_value(); }))
      << "Redis did not come back";
  auto out = tokens_.ParseToken(token);
  EXPECT_TRUE(out.has_value()) << out.error().What();
}

// A context that went stale while idle (the server closed it) is replaced transparently.
TEST_F(TokenTest, StaleContextsAreReplacedWithoutAFailedCommand) {
  ASSERT_TRUE(redis_.Ping().has_value());
  fw::redis::Pool admin(identity_test::RedisConfig());
  ASSERT_TRUE(admin.SetEx("identity-test:probe", 60, "1").has_value());
  // CLIENT KILL TYPE normal closes every normal client connection, ours included.
  // (Through redis-cli so that the command needs no support in the pool.)
  const std::string kill = "redis-cli -h " + identity_test::RedisConfig().host + " -p " +
                           std::to_string(identity_test::RedisConfig().port) +
                           " CLIENT KILL TYPE normal >/dev/null";
  ASSERT_EQ(std::system(kill.c_str()), 0);
  EXPECT_TRUE(redis_.Ping().has_value());
  EXPECT_TRUE(redis_.Exists("identity-test:probe").value_or(false));
}

// Redis frozen by SIGSTOP: it accepts connections but never answers. With the pool's default
// timeouts a token check fails with code 2 well within a second instead of holding the caller,
// and the contexts that timed out are thrown away: after Redis thaws, the next commands get
// their own replies, not the late replies of the commands that timed out.
TEST(TokenBlackHoleTest, TokenCheckFailsFastAndTimedOutContextsAreDiscarded) {
  fw::redis::Config config;  // the defaults, as a configuration without timeouts gets them
  config.host = identity_test::RedisConfig().host;
  config.port = identity_test::RedisConfig().port;
  config.password = identity_test::RedisConfig().password;
  config.pool_size = 1;  // one context: a timed-out one returned to the pool would be reused
  fw::redis::Pool redis(config);
  jwt::Tokens tokens(kKey, &redis, 60);
  auto token = *tokens.GenerateToken(21, "user");
  ASSERT_TRUE(tokens.ParseToken(token).has_value());  // the pool holds a live context now
  {
    test_support::RedisPause pause;
    if (!pause.paused()) GTEST_SKIP() << "no Redis pid file (REDIS_PID_FILE or STACK_DIR)";
    for (int i = 0; i < 3; ++i) {
      const auto start = std::chrono::steady_clock::now();
      ExpectError(tokens.ParseToken(token), ecode::Fail.Sub("token_parse_failed"));
      const auto waited = std::chrono::steady_clock::now() - start;
      EXPECT_LT(waited, std::chrono::seconds(1)) << "attempt " << i;
    }
    ASSERT_FALSE(redis.SetEx("identity-test:late", 60, "1").has_value());
  }
  // Thawed: Redis now answers the commands that timed out, on connections nobody reads.
  ASSERT_TRUE(redis.Ping().has_value());
  EXPECT_TRUE(tokens.ParseToken(token).has_value());
  EXPECT_FALSE(redis.Exists("identity-test:never-written").value_or(true));
  EXPECT_TRUE(redis.Ping().has_value());
}

}  // namespace
