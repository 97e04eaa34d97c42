// Access tokens: JSON Web Tokens in JWS compact form signed with HMAC-SHA256, and their
// revocation list in Redis.
//
// A token names the caller (`user_id`), its role (`Role`) and a fresh token id (`jti`, a
// version 4 UUID); it also carries `iss` "brimlet" and `nbf` = `iat` = the issue second. Tokens
// have no expiry: a token stays valid until its id is written to Redis under "blacklist:" + jti
// by a logout. The revocation entry therefore has to outlive the token's use; its lifetime is
// the setting `jwt.revocationTtl` (one year by default).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "framework/core/error.h"
#include "framework/redis/redis.h"

namespace jwt {

inline constexpr const char* kIssuer = "brimlet";
inline constexpr const char* kBlacklistPrefix = "blacklist:";
inline constexpr std::int64_t kDefaultRevocationTtl = 31536000;  // one year, in seconds

// A verified token.
struct TokenOut {
  std::int64_t UserId = 0;
  std::string Role;
  std::string JTI;
};

// Built once at start-up and read-only afterwards; safe to share between request threads.
class Tokens {
 public:
  // `redis` is the pool of the `default` group; it must outlive this object. A lifetime that is
  // not positive (SETEX would refuse it) falls back to the default.
  Tokens(std::string secret_key, fw::redis::Pool* redis,
         std::int64_t revocation_ttl_s = kDefaultRevocationTtl);

  // A new signed token for the caller.
  [[nodiscard]] fw::Result<std::string> GenerateToken(std::int64_t user_id,
                                                      const std::string& role) const;
  // Verifies `text` (a token, optionally preceded by "Bearer ") and its revocation state.
  // Failures are coded errors:
  //   malformed, bad signature, non-HMAC algorithm, `nbf` in the future -> Fail/token_parse_failed
  //   `exp` in the past                                                  -> Expire/token_expired
  //   payload members of the wrong type                                  ->
  //   InvalidOperation/invalid_token Redis unreachable during the revocation check ->
  //   Fail/token_parse_failed token revoked                                                      ->
  //   InvalidOperation/token_expired
  [[nodiscard]] fw::Result<TokenOut> ParseToken(const std::string& text) const;
  // Whether a revocation entry exists for the token id.
  [[nodiscard]] fw::Result<bool> IsBlacklist(const std::string& jti) const;
  // Writes the revocation entry; a failure is logged at warning level and otherwise ignored.
  void Revoke(const std::string& jti) const;

  [[nodiscard]] std::int64_t revocation_ttl_s() const { return revocation_ttl_s_; }

 private:
  std::string secret_;
  fw::redis::Pool* redis_;
  std::int64_t revocation_ttl_s_;
};

// base64url without padding (RFC 7515 section 2). Decode refuses padding and foreign
// characters.
std::string Base64UrlEncode(std::string_view bytes);
fw::Result<std::string> Base64UrlDecode(std::string_view text);

}  // namespace jwt
