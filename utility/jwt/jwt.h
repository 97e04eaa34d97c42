// Access tokens: JSON Web Tokens in JWS compact form signed with HMAC-SHA256, and their
// revocation in Redis.
//
// A token names the caller (`user_id`), its role (`Role`) and a fresh token id (`jti`, a
// version 4 UUID); it also carries `iss` "brimlet", `nbf` = `iat` = the issue second and `exp` =
// the issue second + the token lifetime (`jwt.lifetime`; by default, and at most, the lifetime
// of a revocation entry). A token ends at its `exp`, or earlier when it is revoked:
//  - a logout writes "blacklist:" + jti for the revocation entry's lifetime
//    (`jwt.revocationTtl`, one year by default), which is never shorter than the token's own;
//  - the deletion of an account, a password reset and a password change write
//    "revoked-before:" + the account ("user:7", "admin:3") with the second they happened, for a
//    token lifetime: every token of that account issued up to that second is refused, whichever
//    server issued it.
// Both are read in one round trip on every check.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "framework/core/clock.h"
#include "framework/core/error.h"
#include "framework/redis/redis.h"

namespace jwt {

inline constexpr const char* kIssuer = "brimlet";
inline constexpr const char* kBlacklistPrefix = "blacklist:";
inline constexpr const char* kRevokedBeforePrefix = "revoked-before:";
inline constexpr std::int64_t kDefaultRevocationTtl = 31536000;  // one year, in seconds

// A verified token.
struct TokenOut {
  std::int64_t UserId = 0;
  std::string Role;
  std::string JTI;
  // The values of the keys read along with the revocation check (ParseToken's `along`), in
  // their order; a missing key reads as 0.
  std::vector<std::int64_t> Along;
};

// Built once at start-up and read-only afterwards; safe to share between request threads.
class Tokens {
 public:
  // `redis` is the pool of the `default` group; it must outlive this object. A revocation
  // lifetime that is not positive (SETEX would refuse it) falls back to the default. Tokens live
  // `lifetime_s`: not positive means the revocation lifetime, and a longer one is lowered to it,
  // so that a revoked token never outlives its revocation entry. Issue and expiry seconds are
  // read from `clock`.
  Tokens(std::string secret_key, fw::redis::Pool* redis,
         std::int64_t revocation_ttl_s = kDefaultRevocationTtl, std::int64_t lifetime_s = 0,
         fw::WallClock clock = fw::SystemWallClock());

  // A new signed token for the caller.
  [[nodiscard]] fw::Result<std::string> GenerateToken(std::int64_t user_id,
                                                      const std::string& role) const;
  // Verifies `text` (a token, optionally preceded by "Bearer ") and its revocation state.
  // Failures are coded errors:
  //   malformed, bad signature, non-HMAC algorithm, `nbf` in the future -> Fail/token_parse_failed
  //   `exp` in the past                                                  -> Expire/token_expired
  //   payload members of the wrong type                                  ->
  //   InvalidOperation/invalid_token
  //   Redis unreachable during the revocation check                      -> Fail/token_parse_failed
  //   token revoked (logged out, or its account revoked after its issue) ->
  //   InvalidOperation/token_expired
  // `along`: keys whose whole-number values the check reads in the same round trip as the
  // revocation entries (TokenOut::Along), for callers that would read them next anyway.
  [[nodiscard]] fw::Result<TokenOut> ParseToken(const std::string& text,
                                                std::span<const std::string> along = {}) const;
  // Whether a revocation entry exists for the token id.
  [[nodiscard]] fw::Result<bool> IsBlacklist(const std::string& jti) const;
  // Writes the revocation entry; a failure is logged at warning level and otherwise ignored.
  void Revoke(const std::string& jti) const;
  // Revokes every token of the account `user_id` of `role`'s table (readers and authors share
  // one, administrators have their own) issued up to now. Tokens carry their issue time in whole
  // seconds, and those of the revocation's second are refused too; with `sign_in_follows` (a
  // new password: its owner signs in next) the call returns only once that second has passed,
  // so that a token issued after the answer is not refused.
  [[nodiscard]] fw::Status RevokeAllOf(std::int64_t user_id, std::string_view role,
                                       bool sign_in_follows = false) const;

  [[nodiscard]] std::int64_t revocation_ttl_s() const { return revocation_ttl_s_; }
  [[nodiscard]] std::int64_t lifetime_s() const { return lifetime_s_; }

 private:
  std::string secret_;
  fw::redis::Pool* redis_;
  std::int64_t revocation_ttl_s_;
  std::int64_t lifetime_s_;
  fw::WallClock clock_;
};

// base64url without padding (RFC 7515 section 2). Decode refuses padding and foreign
// characters.
std::string Base64UrlEncode(std::string_view bytes);
fw::Result<std::string> Base64UrlDecode(std::string_view text);

}  // namespace jwt
