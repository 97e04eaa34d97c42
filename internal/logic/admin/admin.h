/*
 * Signs administrators in by username and password for a token, and lets one read their account or
 * change their password.
 */
#pragma once

#include "internal/service/admin.h"
#include "utility/jwt/jwt.h"
#include "utility/password/hash_pool.h"
#include "utility/ratelimit/ratelimit.h"

namespace logic {

class sAdmin final : public service::IAdmin {
 public:
  // Passwords are hashed and verified on `hashing`; sign-in is rate-limited by `limiter`.
  sAdmin(const jwt::Tokens& tokens, password::HashPool& hashing, const ratelimit::Limiter& limiter)
      : tokens_(tokens), hashing_(hashing), limiter_(limiter) {}

  // Charges the account's attempt before verifying; only a wrong password leaves it charged.
  fw::Result<model::AdminLoginOut> Login(const fw::Ctx& ctx,
                                         const model::AdminLoginIn& in) const override;
  fw::Result<model::AdminInfoOut> Info(const fw::Ctx& ctx,
                                       const model::AdminInfoIn& in) const override;
  // Refuses an overlong new password before any query, and hashes it only once the old one
  // matches.
  fw::Result<model::AdminEditPassOut> EditPass(const fw::Ctx& ctx,
                                               const model::AdminEditPassIn& in) const override;

 private:
  // Held by reference, so all three must outlive the service.
  const jwt::Tokens& tokens_;
  password::HashPool& hashing_;
  const ratelimit::Limiter& limiter_;
};

}  // namespace logic
